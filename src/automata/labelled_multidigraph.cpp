/*
 * Stores per vertex an ordered map from label to a set of targets, so adding the same edge twice
 * leaves one. Vertices are numbered by position. Both diagram forms share one writer, which lists
 * the vertices first and then the edges by source.
 */
#include "automata/labelled_multidigraph.h"

#include <stdexcept>

unsigned long LabelledMultidigraph::add_vertex() {
  adjacencies_.emplace_back();
  return adjacencies_.size() - 1;
}

void LabelledMultidigraph::add_edge(unsigned long source, unsigned long target, char label) {
  if (source >= adjacencies_.size())
    throw std::out_of_range("LabelledMultidigraph::add_edge: source vertex out of range");
  adjacencies_[source][label].insert(target);
}

unsigned long LabelledMultidigraph::num_vertices() const { return adjacencies_.size(); }

LabelledMultidigraph::LabelMap const& LabelledMultidigraph::adjacencies(unsigned long v) const {
  // A caller that catches the std::out_of_range of add_edge() does not catch this one.
  if (v >= adjacencies_.size())
    throw std::invalid_argument("LabelledMultidigraph::adjacencies: vertex out of range");
  return adjacencies_[v];
}

LabelledMultidigraph::TargetSet LabelledMultidigraph::unlabelled_adjacencies(
    unsigned long v) const {
  TargetSet result;
  // A target reached under several labels appears once; adjacencies() does the range check.
  for (auto const& entry : adjacencies(v)) result.insert(entry.second.begin(), entry.second.end());
  return result;
}

// With the flag off the two zeros are ignored and mark nothing.
std::string LabelledMultidigraph::graphviz() const { return diagram(false, 0, 0); }

std::string LabelledMultidigraph::diagram(bool automaton, unsigned long initial,
                                          unsigned long final) const {
  std::string text = "digraph G {\n";
  for (unsigned long i = 0; i < adjacencies_.size(); ++i) {
    text += std::to_string(i) + " [label=\"" + std::to_string(i);
    if (automaton && i == initial) text += "(initial)";
    if (automaton && i == final) text += "(final)";
    text += "\"];\n";
  }
  for (unsigned long j = 0; j < adjacencies_.size(); ++j) {
    std::string const source = std::to_string(j) + " -> ";
    // Labels come in code order, but targets in the unspecified order of the hash set.
    for (auto const& [label, targets] : adjacencies_[j])
      for (unsigned long t : targets) {
        if (automaton && label == ' ' && t == j) continue;
        text += source + std::to_string(t) + "[label=\"" + label + "\"]\n";
      }
  }
  return text + "}\n";
}
