// Poset: the order a < b when b is reachable from a in a generating digraph.
//
// The order itself is kept as rows of 64-bit words: elements are ranked in a
// topological order of the generating graph (an element's descendants rank
// after it, except within a cycle), and row r has bit s set when the element
// of rank s is a descendant of the element of rank r.  Relabelling elements
// changes only the rank tables, so a permuted poset shares its rows with the
// original.  The descendant and ancestor lists are written out from the rows
// on first request; the counts are taken from the rows.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/handle.h"
#include "graph/digraph.h"

// The rows of an order (immutable once built, shared between posets).
struct PosetRows {
  std::size_t size = 0;
  std::size_t words = 0;  // words per row
  std::vector<std::uint64_t> bits;
  // n zero rows; std::bad_alloc, before anything is allocated, when they
  // would take more than half of the physical memory.
  void allocate(std::size_t n);
  bool test(std::size_t r, std::size_t s) const {
    return (bits[r * words + (s >> 6)] >> (s & 63)) & 1U;
  }
  std::uint64_t const* row(std::size_t r) const { return bits.data() + r * words; }
};

// The covers of every rank of closed rows whose descendants rank after them
// (besides the rank itself): the covers of rank r are covers[first[r]] up to
// covers[first[r+1]], ascending.  reached is scratch.
void cover_ranks(PosetRows const& rows, std::vector<unsigned long>& first,
                 std::vector<unsigned long>& covers, std::vector<std::uint64_t>& reached);
// The number of bits of every row (descendants) and of every column (ancestors).
void rank_counts(PosetRows const& rows, std::vector<unsigned long>& descendants,
                 std::vector<unsigned long>& ancestors);

// The rows of the empty order, shared by every empty poset.
std::shared_ptr<PosetRows const> const& empty_poset_rows();

class Poset_ {
 public:
  std::shared_ptr<PosetRows const> rows_ = empty_poset_rows();
  std::vector<unsigned long> rank_;     // element -> rank
  std::vector<unsigned long> element_;  // rank -> element
  Digraph children_;
  Digraph parents_;
  std::vector<unsigned long> descendant_counts_;
  std::vector<unsigned long> ancestor_counts_;
  // True when two distinct elements reach each other (a self-loop alone is
  // no cycle).
  bool cyclic_ = false;
  // Written out from the rows on first request (a cache: filling it changes
  // no observable value).
  mutable std::shared_ptr<Digraph> descendants_;
  mutable std::shared_ptr<Digraph> ancestors_;
};

class Poset : public Handle<Poset_> {
 public:
  Poset();
  explicit Poset(Digraph const& graph);
  explicit Poset(std::vector<std::vector<unsigned long>> const& adjacencies);

  void assign(Digraph const& graph);

  // The poset whose descendant relation is given by closed rows: rows.bits
  // row k holds the descendants of element k, every one numbered k or above
  // (a topological numbering; k itself may be its own descendant), and the
  // relation is transitive.  The rows are adopted without copying.
  static Poset from_closed_rows(PosetRows&& rows);

  unsigned long size() const;
  // Element numbers at or above size() raise std::out_of_range.
  AdjacencyList parents(unsigned long v) const;
  AdjacencyList children(unsigned long v) const;
  AdjacencyList ancestors(unsigned long v) const;
  AdjacencyList descendants(unsigned long v) const;
  // Lengths of the lists above, without writing the lists out (unchecked).
  unsigned long num_descendants(unsigned long v) const { return body().descendant_counts_[v]; }
  unsigned long num_ancestors(unsigned long v) const { return body().ancestor_counts_[v]; }
  std::set<unsigned long> maximal(std::set<unsigned long> const& members) const;
  // Whether two distinct elements reach each other.
  bool cyclic() const { return body().cyclic_; }
  bool compare(unsigned long a, unsigned long b) const;
  // compare without the range checks.
  bool less(unsigned long a, unsigned long b) const {
    Poset_ const& p = body();
    return p.rows_->test(p.rank_[a], p.rank_[b]);
  }
  Poset permute(std::vector<unsigned long> const& permutation) const;

  std::string stringify() const;
  // Installs a new body built from the text; on failure the old body stays.
  Poset& parse(std::string const& text);
  std::string graphviz() const;

 private:
  explicit Poset(std::shared_ptr<Poset_> body) : Handle(std::move(body)) {}
  Digraph const& descendant_graph() const;
  Digraph const& ancestor_graph() const;
};
