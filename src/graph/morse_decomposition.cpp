#include "graph/morse_decomposition.h"

#include <cstdint>
#include <stdexcept>

#include "common/checks.h"
#include "graph/text.h"

MorseDecomposition::MorseDecomposition() = default;

MorseDecomposition::MorseDecomposition(Digraph const& graph) {
  assign(graph, StrongComponents(graph));
}

MorseDecomposition::MorseDecomposition(Digraph const& graph, Components const& components) {
  assign(graph, components);
}

namespace {

// The component graph: for each component x, the distinct components other
// than x that an edge leaves x for (x's list runs from offsets[x] to
// offsets[x+1] in targets).
struct Condensation {
  std::vector<std::size_t> offsets;
  std::vector<unsigned long> targets;
};

Condensation condense(Digraph const& graph, Components const& components) {
  auto const& vertices = components.vertices();
  auto const& starts = components.component_starts();
  auto const& which = components.component_of();
  std::size_t const c = components.size();
  Condensation result;
  result.offsets.reserve(c + 1);
  std::vector<unsigned long> mark(c, ~0UL);
  for (std::size_t x = 0; x < c; ++x) {
    result.offsets.push_back(result.targets.size());
    mark[x] = x;
    for (unsigned long p = starts[x]; p < starts[x + 1]; ++p)
      for (unsigned long w : graph.list(vertices[p])) {
        unsigned long const d = which[w];
        if (mark[d] != x) {
          mark[d] = x;
          result.targets.push_back(d);
        }
      }
  }
  result.offsets.push_back(result.targets.size());
  return result;
}

}  // namespace

// Reachability between Morse sets is found 64 Morse sets at a time: each Morse
// set of a block owns one bit of a word per component, and one pass over the
// components in ascending order carries the bits along every edge (edges never
// lead to a component with a smaller number).  With more than one block the
// passes run over the component graph, built once.
void MorseDecomposition::assign(Digraph const& graph, Components const& components) {
  auto const& offsets = graph.offsets();
  unsigned long const* targets = graph.targets().data();
  auto const& vertices = components.vertices();
  auto const& starts = components.component_starts();
  auto const& which = components.component_of();
  auto const& morse = components.recurrent_components();
  if (vertices.size() != graph.size())
    throw std::invalid_argument("MorseDecomposition: the components cover " +
                                std::to_string(vertices.size()) + " vertices, the graph has " +
                                std::to_string(graph.size()));
  if (auto const bad = graph.first_bad_target())
    throw std::invalid_argument("MorseDecomposition: the graph has an edge to vertex " +
                                std::to_string(*bad) + " outside its " +
                                std::to_string(graph.size()) + " vertices");

  std::size_t const c = components.size();
  std::size_t const n = morse.size();
  Condensation condensed;
  if (n > 64) condensed = condense(graph, components);
  // morse_index[x]: the Morse set of component x, or n for a transient one.
  std::vector<unsigned long> morse_index(c, n);
  for (std::size_t j = 0; j < n; ++j) morse_index[morse[j]] = j;
  PosetRows rows;
  rows.size = n;
  rows.words = (n + 63) / 64;
  rows.bits.assign(n * rows.words, 0);
  std::vector<std::uint64_t> word(c, 0);
  for (std::size_t block = 0; block < n; block += 64) {
    std::size_t const width = std::min<std::size_t>(64, n - block);
    for (std::size_t i = 0; i < width; ++i) word[morse[block + i]] = std::uint64_t(1) << i;
    // Components before the block's first Morse set carry none of its bits.
    for (std::size_t x = morse[block]; x < c; ++x) {
      std::uint64_t const bits = word[x];
      if (bits == 0) continue;  // nothing to carry
      word[x] = 0;              // final once reached: clear it for the next block
      if (morse_index[x] != n) {
        // Every Morse set of the block whose bit arrived here reaches Morse set j.
        std::size_t const j = morse_index[x];
        for (std::uint64_t b = bits; b != 0; b &= b - 1)
          rows.bits[(block + static_cast<std::size_t>(__builtin_ctzll(b))) * rows.words + (j >> 6)] |=
              std::uint64_t(1) << (j & 63);
      }
      if (n > 64) {
        for (std::size_t e = condensed.offsets[x]; e < condensed.offsets[x + 1]; ++e)
          word[condensed.targets[e]] |= bits;
      } else {
        for (unsigned long p = starts[x]; p < starts[x + 1]; ++p) {
          // The lists are read in vertex-list order: fetch ahead.
          if (p + 8 < vertices.size()) __builtin_prefetch(targets + offsets[vertices[p + 8]]);
          unsigned long const v = vertices[p];
          for (unsigned long e = offsets[v]; e < offsets[v + 1]; ++e) word[which[targets[e]]] |= bits;
        }
        // A component's own edges may lead back into it: those bits are
        // already recorded.
        word[x] = 0;
      }
    }
  }
  Poset poset = Poset::from_closed_rows(std::move(rows));
  MorseDecomposition_& b = renew();
  b.components_ = components;
  b.poset_ = std::move(poset);
}

std::string MorseDecomposition::type() const { return "MorseDecomposition"; }

Poset MorseDecomposition::poset() const { return body().poset_; }

Components MorseDecomposition::components() const { return body().components_; }

ComponentContainer MorseDecomposition::recurrent() const {
  return body().components_.recurrent_range();
}

std::vector<unsigned long> MorseDecomposition::morseset(unsigned long k) const {
  Components const& components = body().components_;
  auto const& morse = components.recurrent_components();
  kvl::check_index(k, morse.size(), "Morse set");
  auto const& starts = components.component_starts();
  auto first = components.vertices().begin();
  return std::vector<unsigned long>(first + starts[morse[k]], first + starts[morse[k] + 1]);
}

std::string MorseDecomposition::graphviz() const {
  using graph_text::append_number;
  std::string out = "digraph {\n";
  Poset const& poset = body().poset_;
  unsigned long const n = body().components_.recurrent_components().size();
  for (unsigned long k = 0; k < n; ++k) {
    append_number(out, k);
    out += "[label=\"";
    graph_text::append_joined(out, morseset(k), ", ", append_number);
    out += "\"];\n";
  }
  for (unsigned long j = 0; j < poset.size(); ++j)
    for (unsigned long a : poset.children(j))
      graph_text::append_edge(out, j, a);
  out += "}\n";
  return out;
}
