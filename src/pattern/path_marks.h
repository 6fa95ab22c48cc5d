// The vertices and consecutive edges of a path, for marking them in the
// Graphviz texts of the pattern-matching graphs.
#pragma once

#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "common/hash.h"
#include "graph/text.h"

// Appends the Graphviz vertex line `i[label="i:text"];` (with " color=red"
// before the closing bracket when marked).
inline void append_labelled_vertex(std::string& out, unsigned long i, std::string const& text,
                                   bool marked) {
  graph_text::append_number(out, i);
  out += "[label=\"";
  graph_text::append_number(out, i);
  out += ":";
  out += text;
  out += "\"";
  if (marked) out += " color=red";
  out += "];\n";
}

template <class Vertex>
class PathMarks {
 public:
  explicit PathMarks(std::vector<Vertex> const& path) {
    vertices_.insert(path.begin(), path.end());
    for (std::size_t k = 0; k + 1 < path.size(); ++k) edges_.insert({path[k], path[k + 1]});
  }

  bool vertex(Vertex const& v) const { return vertices_.count(v) > 0; }
  bool edge(Vertex const& a, Vertex const& b) const { return edges_.count({a, b}) > 0; }

 private:
  using Hash = kvl::PairHash;
  std::unordered_set<Vertex, Hash> vertices_;
  std::unordered_set<std::pair<Vertex, Vertex>, Hash> edges_;
};
