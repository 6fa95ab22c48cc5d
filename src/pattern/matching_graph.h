// MatchingGraph: the product of a search graph and a pattern graph, computed
// on demand, and the depth-first searches for a pattern along a path or a
// cycle of the search graph.
//
// A product vertex is a pair (domain, position) of a search graph vertex and a
// pattern graph vertex whose labels agree: every bit of the domain's label is
// set in the position's label.  Edges follow the search graph's edges; along an
// edge the pattern stays, or advances to a stage that the edge's label word
// leads to.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "common/handle.h"
#include "pattern/pattern_graph.h"
#include "pattern/search_graph.h"

class MatchingGraph_ {
 public:
  PatternGraph patterngraph_;
  SearchGraph searchgraph_;
};

class MatchingGraph : public Handle<MatchingGraph_> {
 public:
  using Vertex = std::pair<unsigned long, unsigned long>;

  // An empty search graph and an empty pattern graph.
  MatchingGraph();
  // Shares both bodies; std::invalid_argument unless both have the same
  // dimension (a pattern graph without vertices pairs with any search graph).
  MatchingGraph(SearchGraph const& searchgraph, PatternGraph const& patterngraph);

  SearchGraph searchgraph() const;
  PatternGraph patterngraph() const;

  // Label agreement; false for a pair outside either graph.
  bool query(Vertex const& v) const;
  // The product edges out of v, ascending; std::out_of_range for a pair
  // outside either graph.
  std::vector<Vertex> adjacencies(Vertex const& v) const;
  // Every (d, root) that agrees, d ascending.
  std::vector<Vertex> roots() const;
  unsigned long domain(Vertex const& v) const;
  unsigned long position(Vertex const& v) const;
  Vertex vertex(unsigned long domain, unsigned long position) const;

  std::string graphviz() const;
  std::string graphviz_with_highlighted_path(std::vector<Vertex> const& path) const;

  // std::out_of_range unless v lies inside both graphs.
  void check_vertex(Vertex const& v) const;
  // Fills out with the product edges of v, ascending (no range check).
  void successors(Vertex const& v, std::vector<Vertex>& out) const;
};

using MatchPath = std::vector<MatchingGraph::Vertex>;
using MatchPredicate =
    std::function<bool(MatchingGraph::Vertex const&, MatchingGraph::Vertex const&)>;

// Depth-first search from start for a pair the predicate accepts; the path
// from start to it, or empty.  std::out_of_range for a start outside the graphs.
MatchPath FindPath(MatchingGraph const& mg, MatchingGraph::Vertex const& start,
                   MatchPredicate const& accept);
// First path from a root to a pair at the leaf, or empty.
MatchPath PathMatch(MatchingGraph const& mg);
bool QueryPathMatch(MatchingGraph const& mg);
// First path from some (d, root) to (d, leaf), or empty.
MatchPath CycleMatch(MatchingGraph const& mg);
bool QueryCycleMatch(MatchingGraph const& mg);
