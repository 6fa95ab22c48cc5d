// Poset: the order a < b when b is reachable from a in a generating digraph.
#pragma once

#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "common/handle.h"
#include "graph/digraph.h"

class Poset_ {
 public:
  Digraph descendants_;
  Digraph children_;
  Digraph ancestors_;
  Digraph parents_;
  std::vector<std::unordered_set<unsigned long>> descendant_sets_;
};

class Poset : public Handle<Poset_> {
 public:
  Poset();
  explicit Poset(Digraph const& graph);
  explicit Poset(std::vector<std::vector<unsigned long>> const& adjacencies);

  void assign(Digraph const& graph);

  unsigned long size() const;
  // Element numbers at or above size() raise std::out_of_range.
  std::vector<unsigned long> const& parents(unsigned long v) const;
  std::vector<unsigned long> const& children(unsigned long v) const;
  std::vector<unsigned long> const& ancestors(unsigned long v) const;
  std::vector<unsigned long> const& descendants(unsigned long v) const;
  std::set<unsigned long> maximal(std::set<unsigned long> const& members) const;
  bool compare(unsigned long a, unsigned long b) const;
  Poset permute(std::vector<unsigned long> const& permutation) const;

  std::string stringify() const;
  // Installs a new body built from the text; on failure the old body stays.
  Poset& parse(std::string const& text);
  std::string graphviz() const;

 private:
  void fill_sets();
};
