// The tie-broken order of Morse sets (the numbering of a Morse graph) and the
// Graphviz text and digest of a Morse graph, shared by MorseGraph and the
// batch sweep.  The order is not a canonical form: Morse sets that no count or
// annotation tells apart keep the order of their old numbers, so equal
// dynamics may still be numbered differently (the invariant key of the kavel
// package is the canonical form).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "graph/text.h"

// The counts the tie-broken order compares, as signed 32-bit numbers.
struct OrderKey {
  std::int32_t parents, ancestors, descendants, children;
};

namespace tie_broken {

// A sort that never leaves the list, whatever the comparator answers: a
// stable merge sort with insertion sort on short runs.  For a strict weak
// ordering it gives the same result as any correct sort.
template <class Less>
void insertion_sort(unsigned long* a, std::size_t n, Less const& less) {
  for (std::size_t i = 1; i < n; ++i) {
    unsigned long const x = a[i];
    std::size_t j = i;
    for (; j > 0 && less(x, a[j - 1]); --j) a[j] = a[j - 1];
    a[j] = x;
  }
}

template <class Less>
void merge_sort(unsigned long* a, unsigned long* buffer, std::size_t n, Less const& less) {
  if (n <= 16) {
    insertion_sort(a, n, less);
    return;
  }
  std::size_t const half = n / 2;
  merge_sort(a, buffer, half, less);
  merge_sort(a + half, buffer, n - half, less);
  std::size_t i = 0, j = half, k = 0;
  while (i < half && j < n) buffer[k++] = less(a[j], a[i]) ? a[j++] : a[i++];
  while (i < half) buffer[k++] = a[i++];
  while (j < n) buffer[k++] = a[j++];
  std::copy(buffer, buffer + n, a);
}

}  // namespace tie_broken

// Sorts the Morse sets 0 .. n-1 into their tie-broken order: order[j] is the
// Morse set numbered j.  x comes before y when y is a descendant of x
// (reaches(x, y)), then by the numbers of parents, ancestors, descendants and
// children, then by their annotations (notes(x, y) < 0 when x's come first,
// 0 when equal), then by their old number.  buffer is scratch.
template <class Reaches, class Notes>
void tie_broken_order(std::size_t n, std::vector<OrderKey> const& keys, Reaches const& reaches,
                      Notes const& notes, std::vector<unsigned long>& order,
                      std::vector<unsigned long>& buffer) {
  auto const less = [&](unsigned long x, unsigned long y) {
    if (x == y) return false;
    if (reaches(x, y)) return true;
    if (reaches(y, x)) return false;
    OrderKey const& a = keys[x];
    OrderKey const& b = keys[y];
    if (a.parents != b.parents) return a.parents < b.parents;
    if (a.ancestors != b.ancestors) return a.ancestors < b.ancestors;
    if (a.descendants != b.descendants) return a.descendants < b.descendants;
    if (a.children != b.children) return a.children < b.children;
    int const c = notes(x, y);
    if (c != 0) return c < 0;
    return x < y;
  };
  order.resize(n);
  for (std::size_t i = 0; i < n; ++i) order[i] = i;
  buffer.resize(n);
  tie_broken::merge_sort(order.data(), buffer.data(), n, less);
}

// The Graphviz text of a Morse graph with n Morse sets: label(out, k) appends
// the label of Morse set k; children(j) is the cover list of j.
template <class Label, class Children>
void append_morse_graphviz(std::string& out, std::size_t n, Label const& label,
                           Children const& children) {
  out += "digraph {\n";
  for (std::size_t k = 0; k < n; ++k) {
    graph_text::append_number(out, k);
    out += "[label=\"";
    label(out, k);
    out += "\"];\n";
  }
  for (std::size_t j = 0; j < n; ++j)
    for (unsigned long a : children(j)) graph_text::append_edge(out, j, a);
  out += "}\n";
}

// The JSON text of a Morse graph with n Morse sets: children(j) is the cover
// list of j; annotation(out, k) appends the JSON array of the strings of k.
template <class Children, class Annotation>
void append_morse_json(std::string& out, std::size_t n, Children const& children,
                       Annotation const& annotation) {
  out += "{\"poset\":[";
  for (std::size_t j = 0; j < n; ++j) {
    if (j != 0) out += ',';
    out += '[';
    graph_text::append_joined(out, children(j), ",", graph_text::append_number);
    out += ']';
  }
  out += "],\"annotations\":[";
  for (std::size_t k = 0; k < n; ++k) {
    if (k != 0) out += ',';
    annotation(out, k);
  }
  out += "]}";
}

// 64 upper-case hexadecimal digits of the SHA-256 digest of a text.
std::string sha256_hex(std::string const& text);
