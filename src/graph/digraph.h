// Digraph: vertices 0..size()-1 with out-adjacency lists.
//
// The lists are stored one after another in one flat array (list v occupies
// targets_[offsets_[v]] up to targets_[offsets_[v+1]]), so that building and
// walking a graph of millions of vertices allocates nothing per vertex.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/handle.h"

// A read-only view of one adjacency list, valid until the graph is changed.
class AdjacencyList {
 public:
  using value_type = unsigned long;
  using const_iterator = unsigned long const*;
  using iterator = const_iterator;

  AdjacencyList(unsigned long const* first, unsigned long const* last)
      : first_(first), last_(last) {}
  const_iterator begin() const { return first_; }
  const_iterator end() const { return last_; }
  std::size_t size() const { return static_cast<std::size_t>(last_ - first_); }
  bool empty() const { return first_ == last_; }
  unsigned long operator[](std::size_t i) const { return first_[i]; }
  std::vector<unsigned long> vector() const { return {first_, last_}; }

 private:
  unsigned long const* first_;
  unsigned long const* last_;
};

class Digraph_ {
 public:
  // n + 1 positions into targets_, offsets_[0] = 0; empty for no vertices.
  std::vector<unsigned long> offsets_;
  std::vector<unsigned long> targets_;
  // Edges appended by add_edge to a list other than the last one, not yet
  // merged into the flat array (source, target), in the order they came.
  std::vector<std::pair<unsigned long, unsigned long>> pending_;
  // True once every stored target is known to be below the vertex count;
  // the check runs at most once per change.
  bool checked_ = true;

  unsigned long vertex_count() const { return offsets_.empty() ? 0 : offsets_.size() - 1; }
  // Merges the pending edges into the flat array, each at the end of its list.
  void settle();
};

class Digraph : public Handle<Digraph_> {
 public:
  using Lists = std::vector<std::vector<unsigned long>>;

  Digraph();
  explicit Digraph(Lists const& adjacencies);

  // Adopts a flat layout without copying it: offsets has n + 1 entries (or
  // none for n = 0) starting at 0 and ending at targets.size(); every list is already
  // ascending.  checked tells whether every target is known to be below n.
  static Digraph adopt(std::vector<unsigned long>&& offsets, std::vector<unsigned long>&& targets,
                       bool checked);

  // Installs a new body holding a copy of the lists, then sorts them.
  void assign(Lists const& adjacencies);

  // The out-list of v; std::out_of_range for v >= size().
  AdjacencyList adjacencies(unsigned long v) const;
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

  // The flat layout, with every pending edge merged in.
  std::vector<unsigned long> const& offsets() const { return flat().offsets_; }
  std::vector<unsigned long> const& targets() const { return flat().targets_; }
  // The list of v without a range check.
  AdjacencyList list(unsigned long v) const {
    Digraph_ const& b = flat();
    return {b.targets_.data() + b.offsets_[v], b.targets_.data() + b.offsets_[v + 1]};
  }
  // std::out_of_range unless every stored target is below size().
  void check_targets() const;
  // The first stored target at or above size(), if there is one.
  std::optional<unsigned long> first_bad_target() const;

 private:
  explicit Digraph(std::shared_ptr<Digraph_> body) : Handle(std::move(body)) {}
  // The body with its pending edges merged in.  Merging changes only the
  // layout, not the graph, so const readers may do it.
  Digraph_ const& flat() const {
    if (!body().pending_.empty()) const_cast<Digraph_&>(body()).settle();
    return body();
  }
};
