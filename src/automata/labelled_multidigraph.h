// LabelledMultidigraph: a directed multigraph whose edges carry a one-character
// label.  The blank ' ' is the empty-word label of the automata built on it.
#pragma once

#include <map>
#include <string>
#include <unordered_set>
#include <vector>

// Orders labels by their character code 0..255, whatever the signedness of char.
struct LabelOrder {
  bool operator()(char a, char b) const {
    return static_cast<unsigned char>(a) < static_cast<unsigned char>(b);
  }
};

class LabelledMultidigraph {
 public:
  using TargetSet = std::unordered_set<unsigned long>;
  using LabelMap = std::map<char, TargetSet, LabelOrder>;

  // Appends a vertex without edges and returns its index.
  unsigned long add_vertex();
  // Adds the edge source -> target labelled `label` (once).  The source must be
  // a vertex (std::out_of_range otherwise); the target is stored as given.
  void add_edge(unsigned long source, unsigned long target, char label);
  unsigned long num_vertices() const;
  // The labels of the edges leaving v, each with its set of targets.
  LabelMap const& adjacencies(unsigned long v) const;
  // The targets of all edges leaving v.
  TargetSet unlabelled_adjacencies(unsigned long v) const;
  std::string graphviz() const;

 protected:
  // Writes the diagram.  With `automaton` set, the vertex lines carry the
  // marks of the initial and the final vertex and blank edges from a vertex to
  // itself are left out.
  std::string diagram(bool automaton, unsigned long initial, unsigned long final) const;

  std::vector<LabelMap> adjacencies_;
};
