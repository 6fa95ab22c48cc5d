/*
 * Stores an order as a bit matrix over ranks, where row r marks the ranks that r reaches, and
 * translates between ranks and element numbers through element_ and rank_. Without cycles a row
 * has no bit below its own rank, which lets the loops start at word r / 64 and find covers in one
 * ascending scan. assign computes the rows from a digraph, from_closed_rows takes them ready-made,
 * and permute shares them under new element numbers. Rows and both maps must be set before the
 * counts, and the counts before the graphs derived from the rows.
 */
#include "graph/poset.h"

#include <algorithm>
#include <new>
#include <utility>

#include "common/checks.h"
#include "graph/components.h"

using kvl::check_index;

namespace {

// Rounds up: 64 elements need one word, 65 need two, and none need zero.
std::size_t words_for(std::size_t n) { return (n + 63) / 64; }

// dst |= src over words from .. words-1.
inline void or_words(std::uint64_t* dst, std::uint64_t const* src, std::size_t from,
                     std::size_t words) {
  for (std::size_t i = from; i < words; ++i) dst[i] |= src[i];
}

// A finalized digraph on n vertices from per-vertex lists given by a callback
// fill(v, out) that appends the targets of v (in any order).
template <class Fill>
Digraph flat_graph(std::size_t n, std::vector<unsigned long> const& counts, Fill fill) {
  // The offsets are fixed before fill runs, so counts[v] must equal the number of targets fill
  // appends for v. Counts 2, 0, 1 give offsets 0, 2, 2, 3.
  std::vector<unsigned long> offsets(n + 1, 0);
  for (std::size_t v = 0; v < n; ++v) offsets[v + 1] = offsets[v] + counts[v];
  std::vector<unsigned long> targets;
  targets.reserve(offsets[n]);
  for (std::size_t v = 0; v < n; ++v) {
    fill(v, targets);
    // The lists are appended in vertex order, so the range from offsets[v] to the end is just the
    // list of v.
    std::sort(targets.begin() + static_cast<long>(offsets[v]), targets.end());
  }
  return Digraph::adopt(std::move(offsets), std::move(targets), true);
}

// The cover relation of an order by element, from its covers by rank.
Digraph cover_graph(PosetRows const& rows, std::vector<unsigned long> const& element,
                    std::vector<unsigned long> const& rank) {
  std::size_t const n = rows.size;
  std::vector<unsigned long> first, covers;
  std::vector<std::uint64_t> reached;
  cover_ranks(rows, first, covers, reached);
  std::vector<unsigned long> counts(n, 0);
  // first is indexed by rank, while flat_graph walks by element, so each count is moved to its
  // element's slot.
  for (std::size_t r = 0; r < n; ++r) counts[element[r]] = first[r + 1] - first[r];
  return flat_graph(n, counts, [&](std::size_t v, std::vector<unsigned long>& out) {
    std::size_t const r = rank[v];
    for (std::size_t i = first[r]; i < first[r + 1]; ++i) out.push_back(element[covers[i]]);
  });
}

// Descendant and ancestor counts by element.
void count(Poset_& b) {
  std::size_t const n = b.rows_->size;
  std::vector<unsigned long> descendants, ancestors;
  rank_counts(*b.rows_, descendants, ancestors);
  b.descendant_counts_.assign(n, 0);
  b.ancestor_counts_.assign(n, 0);
  for (std::size_t r = 0; r < n; ++r) {
    b.descendant_counts_[b.element_[r]] = descendants[r];
    b.ancestor_counts_[b.element_[r]] = ancestors[r];
  }
}

}  // namespace

// The covers of rank r are the ranks s > r of its row that no earlier cover
// reaches, met in ascending order.
void cover_ranks(PosetRows const& rows, std::vector<unsigned long>& first,
                 std::vector<unsigned long>& covers, std::vector<std::uint64_t>& reached) {
  std::size_t const n = rows.size, W = rows.words;
  reached.assign(W, 0);
  first.assign(n + 1, 0);
  covers.clear();
  for (std::size_t r = 0; r < n; ++r) {
    first[r] = covers.size();
    std::uint64_t const* row = rows.row(r);
    std::size_t const w0 = r >> 6;
    // Words below w0 are not read again, since r only grows. For r = 5 the mask set next is 63,
    // covering bits 0 to 5; for r = 63 the shift drops the bit, and 0 - 1 gives all ones, as
    // wanted.
    std::fill(reached.begin() + static_cast<long>(w0), reached.end(), 0);
    // Bits at or below r are no candidates.
    reached[w0] = (std::uint64_t{2} << (r & 63)) - 1;
    for (std::size_t w = w0; w < W; ++w) {
      std::uint64_t candidates = row[w] & ~reached[w];
      while (candidates != 0) {
        // The lowest candidate is a cover: a rank between r and s would be smaller than s, so it
        // would have been met already and its row would have marked s.
        std::size_t const s = (w << 6) + static_cast<std::size_t>(__builtin_ctzll(candidates));
        covers.push_back(s);
        or_words(reached.data(), rows.row(s), w, W);
        // Row s need not contain s itself, and without this bit s would stay a candidate forever.
        // In the chain 0, 1, 2, rank 0 takes 1 as a cover, row 1 marks 2, and no candidate
        // remains.
        reached[w] |= std::uint64_t{1} << (s & 63);
        candidates = row[w] & ~reached[w];
      }
    }
  }
  first[n] = covers.size();
}

void rank_counts(PosetRows const& rows, std::vector<unsigned long>& descendants,
                 std::vector<unsigned long>& ancestors) {
  std::size_t const n = rows.size, W = rows.words;
  descendants.assign(n, 0);
  ancestors.assign(n, 0);
  // One pass serves both counts: the set bits of a row are its descendants, and each adds one to
  // the ancestors of its column. A rank whose own bit is set counts in both.
  for (std::size_t r = 0; r < n; ++r) {
    std::uint64_t const* row = rows.row(r);
    unsigned long total = 0;
    for (std::size_t w = 0; w < W; ++w) {
      for (std::uint64_t x = row[w]; x != 0; x &= x - 1) {
        ++ancestors[(w << 6) + static_cast<std::size_t>(__builtin_ctzll(x))];
        ++total;
      }
    }
    descendants[r] = total;
  }
}

void PosetRows::allocate(std::size_t n) {
  std::size_t const w = (n + 63) / 64;
  std::size_t const budget = kvl::memory_budget();
  // The matrix takes 8 * n * w bytes; dividing the budget instead of multiplying avoids overflow.
  // A budget of 0 skips the limit, and w is 0 only for n = 0. For n = 1000, w is 16 and 128000
  // bytes are needed.
  if (w != 0 && budget != 0 && n > budget / 8 / w) throw std::bad_alloc();
  size = n;
  words = w;
  bits.assign(n * w, 0);
}

// A single immutable object, created on the first call, that holders can share because its rows
// are const.
std::shared_ptr<PosetRows const> const& empty_poset_rows() {
  static std::shared_ptr<PosetRows const> const empty = std::make_shared<PosetRows const>();
  return empty;
}

Poset::Poset() = default;

Poset::Poset(Digraph const& graph) { assign(graph); }

Poset::Poset(std::vector<std::vector<unsigned long>> const& adjacencies) {
  assign(Digraph(adjacencies));
}

// Elements are ranked by their position in the strong components (a
// topological order).  The rows are filled component by component from the
// last one: the row of a component gathers each successor and its row,
// successors taken in ascending rank so that most are found already reached
// and skipped.  Members of a cycle reach each other; an element reaches
// itself only through a self-loop of the generating graph.
void Poset::assign(Digraph const& graph) {
  Components const components = StrongComponents(graph);  // checks the targets
  auto const& vertices = components.vertices();
  auto const& starts = components.component_starts();
  auto const& which = components.component_of();
  std::size_t const n = graph.size(), m = components.size(), W = words_for(n);

  auto fresh = std::make_shared<Poset_>();
  Poset_& b = *fresh;
  b.element_ = vertices;
  b.rank_.assign(n, 0);
  for (std::size_t p = 0; p < n; ++p) b.rank_[vertices[p]] = p;
  auto rows = std::make_shared<PosetRows>();
  rows->allocate(n);

  std::vector<std::uint64_t> acc(W, 0);
  std::vector<unsigned long> successors;
  // Edges between components lead to higher numbers, so going downwards finds the rows of all
  // successors complete.
  for (std::size_t c = m; c-- > 0;) {
    // A component reaches no rank below its first, so words before w0 stay zero in its rows.
    std::size_t const first = starts[c], last = starts[c + 1], w0 = first >> 6;
    successors.clear();
    for (std::size_t p = first; p < last; ++p)
      for (unsigned long w : graph.list(vertices[p]))
        if (which[w] != c) successors.push_back(b.rank_[w]);
    std::sort(successors.begin(), successors.end());
    // first falls from one component to the next, so clearing from w0 on also removes all that the
    // previous component left.
    std::fill(acc.begin() + static_cast<long>(w0), acc.end(), 0);
    for (unsigned long s : successors) {
      std::uint64_t const bit = std::uint64_t{1} << (s & 63);
      // With edges 0 to 1, 0 to 2 and 1 to 2, vertex 0 merges row 1, which already holds 2, and
      // skips 2. Repeated edges are skipped the same way.
      if (acc[s >> 6] & bit) continue;
      or_words(acc.data(), rows->row(s), w0, W);
      acc[s >> 6] |= bit;
    }
    bool const cycle = last - first > 1;
    if (cycle)
      for (std::size_t p = first; p < last; ++p) acc[p >> 6] |= std::uint64_t{1} << (p & 63);
    for (std::size_t p = first; p < last; ++p) {
      AdjacencyList const own = graph.list(vertices[p]);
      bool const loop = std::find(own.begin(), own.end(), vertices[p]) != own.end();
      std::uint64_t* row = rows->bits.data() + p * W;
      std::copy(acc.begin() + static_cast<long>(w0), acc.end(), row + w0);
      // In a cycle acc includes p's own bit, so it has to be cleared when p has no self-loop. Two
      // vertices that point only at each other get the rows {1} and {0}.
      std::uint64_t const bit = std::uint64_t{1} << (p & 63);
      if (loop)
        row[p >> 6] |= bit;
      else
        row[p >> 6] &= ~bit;
    }
  }
  b.rows_ = rows;
  // Fewer components than vertices means that some component has at least two members; a self-loop
  // alone does not set the flag.
  b.cyclic_ = m != n;
  count(b);
  // cover_ranks looks only at ranks above r, which is enough only when no edge leads back to a
  // lower rank.
  if (m == n) {
    b.children_ = cover_graph(*rows, b.element_, b.rank_);
  } else {
    // Cycles: the reduction of the closure, read vertex by vertex as the
    // lists are being reduced.
    Poset const partial(fresh);
    // partial shares the fresh body, so this call reads the rows, maps and counts set above and
    // leaves the descendant graph cached there.
    b.children_ = partial.descendant_graph().transitive_reduction();
  }
  b.parents_ = b.children_.transpose();
  install(std::move(fresh));
}

// Element k takes rank k, so the rows must be transitively closed and row k must have no bit below
// k; cover_ranks would overlook such a bit.
Poset Poset::from_closed_rows(PosetRows&& rows) {
  Poset result(std::make_shared<Poset_>());
  Poset_& b = result.body();
  std::size_t const n = rows.size;
  b.element_.resize(n);
  for (std::size_t k = 0; k < n; ++k) b.element_[k] = k;
  b.rank_ = b.element_;
  b.rows_ = std::make_shared<PosetRows const>(std::move(rows));
  count(b);
  b.children_ = cover_graph(*b.rows_, b.element_, b.rank_);
  b.parents_ = b.children_.transpose();
  return result;
}

Digraph const& Poset::descendant_graph() const {
  Poset_ const& b = body();
  // Built on first use and kept in the body, so later calls return the same graph. The row bits
  // are ranks and are translated to elements, which flat_graph then sorts.
  if (!b.descendants_) {
    PosetRows const& rows = *b.rows_;
    b.descendants_ = std::make_shared<Digraph>(flat_graph(
        rows.size, b.descendant_counts_, [&](std::size_t v, std::vector<unsigned long>& out) {
          std::uint64_t const* row = rows.row(b.rank_[v]);
          for (std::size_t w = 0; w < rows.words; ++w)
            for (std::uint64_t x = row[w]; x != 0; x &= x - 1)
              out.push_back(b.element_[(w << 6) + static_cast<std::size_t>(__builtin_ctzll(x))]);
        }));
  }
  return *b.descendants_;
}

Digraph const& Poset::ancestor_graph() const {
  Poset_ const& b = body();
  if (!b.ancestors_) b.ancestors_ = std::make_shared<Digraph>(descendant_graph().transpose());
  return *b.ancestors_;
}

unsigned long Poset::size() const { return body().rows_->size; }

AdjacencyList Poset::parents(unsigned long v) const { return body().parents_.adjacencies(v); }

AdjacencyList Poset::children(unsigned long v) const { return body().children_.adjacencies(v); }

AdjacencyList Poset::ancestors(unsigned long v) const {
  // Checked before the graph is requested, so a bad number does not trigger building it.
  check_index(v, size(), "vertex");
  return ancestor_graph().list(v);
}

AdjacencyList Poset::descendants(unsigned long v) const {
  check_index(v, size(), "vertex");
  return descendant_graph().list(v);
}

std::set<unsigned long> Poset::maximal(std::set<unsigned long> const& members) const {
  unsigned long const n = size();
  // Checking every member once up front lets the pairwise loop call less directly.
  for (unsigned long x : members) check_index(x, n, "element");
  std::set<unsigned long> result;
  // Only relations among the members count: x is dropped as soon as it is less than one of them,
  // whatever lies outside the set.
  for (unsigned long x : members) {
    bool dominated = false;
    for (unsigned long y : members)
      if (less(x, y)) {
        dominated = true;
        break;
      }
    if (!dominated) result.insert(x);
  }
  return result;
}

bool Poset::compare(unsigned long a, unsigned long b) const {
  check_index(a, size(), "element");
  check_index(b, size(), "element");
  return less(a, b);
}

// The rows stay as they are: element permutation[v] takes over the rank of v.
Poset Poset::permute(std::vector<unsigned long> const& permutation) const {
  Poset_ const& old = body();
  // Must precede the loop below, which uses the entries of permutation as indexes without checking
  // them.
  Digraph children = old.children_.permute(permutation);  // checks the permutation
  unsigned long const n = size();
  Poset result(std::make_shared<Poset_>());
  Poset_& b = result.body();
  b.rows_ = old.rows_;
  b.cyclic_ = old.cyclic_;
  b.rank_.assign(n, 0);
  b.element_.assign(n, 0);
  b.descendant_counts_.assign(n, 0);
  b.ancestor_counts_.assign(n, 0);
  for (unsigned long v = 0; v < n; ++v) {
    unsigned long const p = permutation[v];
    // If permutation[0] is 1 and element 0 had rank 0, then element 1 now has rank 0 and rank 0
    // names element 1.
    b.rank_[p] = old.rank_[v];
    b.element_[old.rank_[v]] = p;
    b.descendant_counts_[p] = old.descendant_counts_[v];
    b.ancestor_counts_[p] = old.ancestor_counts_[v];
  }
  b.children_ = std::move(children);
  // The cached descendant and ancestor graphs are not carried over, as they use the old numbers;
  // the new body builds its own on demand.
  b.parents_ = old.parents_.permute(permutation);
  return result;
}

// Writes the covers only; parse recomputes reachability from the edges it reads.
std::string Poset::stringify() const { return body().children_.stringify(); }

Poset& Poset::parse(std::string const& text) {
  Digraph graph;
  // The text is read into a local graph, so this order stays as it is until assign.
  graph.parse(text);
  assign(graph);
  return *this;
}

std::string Poset::graphviz() const { return body().children_.graphviz(); }
