// Small helpers for the text forms of the graph classes.
#pragma once

#include <charconv>
#include <string>

namespace graph_text {

// Appends x in unsigned decimal.
inline void append_number(std::string& out, unsigned long x) {
  char buffer[24];
  out.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, x).ptr);
}

// Appends the Graphviz edge line "a -> b;\n".
inline void append_edge(std::string& out, unsigned long a, unsigned long b) {
  append_number(out, a);
  out += " -> ";
  append_number(out, b);
  out += ";\n";
}

// Appends the items of a sequence separated by sep, each written by put(out, item).
template <class Sequence, class Put>
void append_joined(std::string& out, Sequence const& items, char const* sep, Put put) {
  bool first = true;
  for (auto const& item : items) {
    if (!first) out += sep;
    first = false;
    put(out, item);
  }
}

}  // namespace graph_text
