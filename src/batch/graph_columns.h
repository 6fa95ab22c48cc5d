// GraphColumns: what the result database records of a Morse graph, read from
// its JSON text {"poset":[[children],...],"annotations":[[strings],...]}:
// the invariant key, the number of Morse sets, the annotation labels, the
// minimal fixed points and cyclic sets, and which Morse sets are minimal.
//
// The invariant key is the SHA-256 (upper-case hexadecimal) of the compact
// JSON text of the Morse graph renumbered by a canonical labelling of its
// coloured cover graph (vertex colours: the annotations, each one's strings
// joined by newlines, numbered in sorted order).  The labelling itself comes
// from outside (a function of the graph's shape: vertex count, edges and
// colours); GraphColumns does the rest, byte for byte as the Python reference
// implementation writes it.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// The stored words of the Morse sets of a result: per Morse set its recorded
// [AND, OR] of domains (from the facts text {"sets":[[and, or],...],...}) as
// little-endian uint32 and a flags byte (1: minimal, 2: known), nine bytes a
// set, the minimal sets first, each group in Morse set order.
// std::invalid_argument when the facts do not record one pair per Morse set.
std::string stored_set_words(std::string const& facts, std::vector<bool> const& minimal);

class GraphColumns {
 public:
  // Reads the JSON text; std::invalid_argument when it is not a Morse graph
  // text (or holds what the compact rendering here would not reproduce).
  explicit GraphColumns(std::string const& text);

  // The shape of the coloured cover graph: edges (Morse set, child) in the
  // text's order, and the colour of each Morse set.
  unsigned long size() const { return poset_.size(); }
  std::vector<std::pair<unsigned long, unsigned long>> const& edges() const { return edges_; }
  std::vector<unsigned long> const& colours() const { return colours_; }
  // A compact text naming the shape (equal shapes, equal texts).
  std::string shape_key() const;

  // The invariant key, given old[k] = the Morse set at place k of the
  // canonical labelling; std::invalid_argument unless old is a permutation.
  std::string key(std::vector<unsigned long> const& old) const;
  // The annotation labels as a JSON list (one text per Morse set, its strings
  // joined by ", "; Python's default separators).
  std::string labels() const;
  unsigned long fixed_points() const { return fixed_points_; }
  unsigned long cyclic() const { return cyclic_; }
  std::vector<bool> const& minimal() const { return minimal_; }

 private:
  std::vector<std::vector<unsigned long>> poset_;
  std::vector<std::vector<std::string>> annotations_;
  std::vector<std::pair<unsigned long, unsigned long>> edges_;
  std::vector<unsigned long> colours_;
  std::vector<bool> minimal_;
  unsigned long fixed_points_ = 0, cyclic_ = 0;
};
