// SearchGraph: the labelled graph in which patterns are searched.
//
// Every vertex carries a vertex label word (which variables may decrease or
// increase there) and every edge an edge label word (the extremum, if any,
// that happens along it).  It is built from a domain graph, over all domains
// or over one Morse set, optionally ignoring some variables, or from a list of
// vertex labels, which gives a simple path.
//
// SearchGraph(graph, k) takes k in the numbering of the Morse decomposition of
// the domain graph (MorseDecomposition(graph.digraph()).morseset(k)), which
// differs from the tie-broken order of a MorseGraph: the Morse set numbered
// c in a MorseGraph is Morse set k of the decomposition where
// permutation()[k] == c.
#pragma once

#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/handle.h"
#include "dynamics/domain_graph.h"
#include "graph/digraph.h"

class SearchGraph_ {
 public:
  Digraph digraph_;
  std::vector<unsigned long> label_;
  std::vector<std::unordered_map<unsigned long, unsigned long>> event_;
  unsigned long dimension_ = 0;
  // Set by the constructions from a Morse set and from a list of labels; they
  // read this body through a weak reference, so the body holds no share of
  // itself.
  std::function<std::string(unsigned long)> vertexInformation_;
  std::function<std::string(unsigned long, unsigned long)> edgeInformation_;
  // edge_labels_[s][k]: the edge label word of the k-th entry of the
  // adjacency list of s (the same words as event_, in list order).
  std::vector<std::vector<unsigned long>> edge_labels_;
};

class SearchGraph : public Handle<SearchGraph_> {
 public:
  // No vertices, dimension 0, no text functions.
  SearchGraph();
  // All domains.
  explicit SearchGraph(DomainGraph const& graph);
  // All domains, the named variables ignored.
  SearchGraph(DomainGraph const& graph, std::vector<std::string> const& names);
  // The domains of Morse set k of the graph's Morse decomposition.
  SearchGraph(DomainGraph const& graph, unsigned long morse_set);
  // One Morse set, the named variables ignored.
  SearchGraph(DomainGraph const& graph, unsigned long morse_set,
              std::vector<std::string> const& names);
  // A path through vertices with the given labels.
  SearchGraph(std::vector<unsigned long> const& labels, unsigned long dimension);

  // All domains (construction A).
  void assign(DomainGraph const& graph);
  // All domains, named variables ignored (construction B); std::runtime_error
  // "Invalid variable name: <name>" for a name that is no node of the network.
  void assign(DomainGraph const& graph, std::vector<std::string> const& names);
  // One Morse set (construction C); std::out_of_range for a Morse set number
  // at or beyond the number of Morse sets.
  void assign(DomainGraph const& graph, unsigned long morse_set);
  // One Morse set, named variables ignored (construction D).
  void assign(DomainGraph const& graph, unsigned long morse_set,
              std::vector<std::string> const& names);
  // A path of labels (construction E); std::invalid_argument for a dimension
  // above 32.
  void assign(std::vector<unsigned long> const& labels, unsigned long dimension);

  unsigned long size() const;
  unsigned long dimension() const;
  // The lookups raise std::out_of_range for a vertex at or beyond size().
  unsigned long label(unsigned long vertex) const;
  AdjacencyList adjacencies(unsigned long vertex) const;
  // The edge label word of source -> target, 0 when there is no such edge.
  unsigned long event(unsigned long source, unsigned long target) const;
  // std::bad_function_call for a graph built without text functions.
  std::string vertexInformation(unsigned long vertex) const;
  std::string edgeInformation(unsigned long source, unsigned long target) const;

  std::string graphviz() const;
  std::string graphviz_with_highlighted_path(std::vector<unsigned long> const& path) const;

  // Unchecked access for the searches: labels, adjacency lists and the edge
  // label words in adjacency-list order.
  std::vector<unsigned long> const& labels() const { return body().label_; }
  AdjacencyList list(unsigned long vertex) const { return body().digraph_.list(vertex); }
  std::vector<unsigned long> const& edge_labels(unsigned long vertex) const {
    return body().edge_labels_[vertex];
  }
};
