// Digraph: vertices 0..size()-1 with out-adjacency lists.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/handle.h"

class Digraph_ {
 public:
  std::vector<std::vector<unsigned long>> adjacencies_;
};

class Digraph : public Handle<Digraph_> {
 public:
  Digraph();
  explicit Digraph(std::vector<std::vector<unsigned long>> const& adjacencies);
  // Builds from lists that the caller gives up (no copy).
  explicit Digraph(std::vector<std::vector<unsigned long>>&& adjacencies);

  // Installs a new body holding a copy of the lists, then sorts them.
  void assign(std::vector<std::vector<unsigned long>> const& adjacencies);

  // The out-list of v; std::out_of_range for v >= size().
  std::vector<unsigned long> const& adjacencies(unsigned long v) const;
  unsigned long size() const;

  void resize(unsigned long n);
  unsigned long add_vertex();
  // Appends target to the list of source (source must be a vertex).
  void add_edge(unsigned long source, unsigned long target);
  // Sorts every list ascending; duplicates stay.
  void finalize();

  Digraph transpose() const;
  Digraph transitive_reduction() const;
  Digraph transitive_closure() const;
  Digraph permute(std::vector<unsigned long> const& permutation) const;

  std::string stringify() const;
  void parse(std::string const& text);
  std::string graphviz() const;

  // All lists at once (no range check needed).
  std::vector<std::vector<unsigned long>> const& lists() const { return body().adjacencies_; }
  // std::out_of_range unless every stored target is below size().
  void check_targets() const;
  // The first stored target at or above size(), if there is one.
  std::optional<unsigned long> first_bad_target() const;
};
