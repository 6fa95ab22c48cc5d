// PatternGraph: a pattern unfolded into an automaton over edge label words.
//
// Each vertex is a stage of the pattern (a down-closed set of events that
// have happened) with the vertex label word its variables must show there;
// an edge consumes the edge label word of one event and leads to the stage
// with that event happened.  Vertex 0 is the leaf (every event happened); the
// root is the stage before the first event.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "common/handle.h"
#include "pattern/pattern.h"

class PatternGraph_ {
 public:
  unsigned long root_ = 0;
  unsigned long leaf_ = 0;
  unsigned long size_ = 0;
  unsigned long dimension_ = 0;
  std::vector<unsigned long> label_;
  // consume_[u][k]: the stages reached from u by the edge label word k, in the
  // order they were found.  Two events can share a key (two unordered events
  // of one variable), so a key can lead to several stages.
  std::vector<std::unordered_map<unsigned long, std::vector<unsigned long>>> consume_;
};

class PatternGraph : public Handle<PatternGraph_> {
 public:
  // The value consume() returns when there is no transition.
  static constexpr unsigned long kNone = ~0UL;
  // The most stages a pattern graph is built with (the stages are the
  // down-closed sets of events: 2^n for n unordered events).
  static constexpr unsigned long kMaxStages = 1UL << 20;

  // No vertices: root, leaf, size and dimension 0.
  PatternGraph();
  // std::invalid_argument when the pattern's event count differs from its
  // poset size, an event is not below the dimension, the dimension is above
  // 32, or the order of the events has a cycle; std::length_error when it has
  // more than kMaxStages stages.
  explicit PatternGraph(Pattern const& pattern);

  unsigned long root() const;
  unsigned long leaf() const;
  unsigned long size() const;
  unsigned long dimension() const;
  // std::out_of_range for a vertex at or beyond size().
  unsigned long label(unsigned long vertex) const;
  // The last stage found under the key, or kNone; std::out_of_range for a
  // vertex at or beyond size().
  unsigned long consume(unsigned long vertex, unsigned long edge_label) const;
  // Every stage reached from the vertex by the key, in the order found (no
  // range check: vertex must be below size()).
  std::vector<unsigned long> const& successors(unsigned long vertex,
                                               unsigned long edge_label) const;

  std::string graphviz() const;
  std::string graphviz_with_highlighted_path(std::vector<unsigned long> const& path) const;

  // All vertex labels at once.
  std::vector<unsigned long> const& labels() const { return body().label_; }

 private:
  void build(Pattern const& pattern);
};
