#include "graph/morse_decomposition.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>

#include "common/checks.h"
#include "graph/text.h"

MorseDecomposition::MorseDecomposition() = default;

MorseDecomposition::MorseDecomposition(Digraph const& graph) : Handle(Unset{}) {
  build(graph, StrongComponents(graph), true);
}

MorseDecomposition::MorseDecomposition(Digraph const& graph, Components const& components)
    : Handle(Unset{}) {
  assign(graph, components);
}

namespace {

// The component graph: for each component x, the distinct components other
// than x that an edge leaves x for (x's list runs from offsets[x] to
// offsets[x+1] in targets).
void condense(FlatLists const& graph, ComponentLists const& components, MorseOrderWork& work) {
  std::size_t const c = components.starts.size() - 1;
  work.condensed_offsets.clear();
  work.condensed_targets.clear();
  work.mark.assign(c, ~0UL);
  for (std::size_t x = 0; x < c; ++x) {
    work.condensed_offsets.push_back(work.condensed_targets.size());
    work.mark[x] = x;
    for (unsigned long p = components.starts[x]; p < components.starts[x + 1]; ++p) {
      unsigned long const v = components.vertices[p];
      for (unsigned long e = graph.offsets[v]; e < graph.offsets[v + 1]; ++e) {
        unsigned long const d = components.which[graph.targets[e]];
        if (work.mark[d] != x) {
          work.mark[d] = x;
          work.condensed_targets.push_back(d);
        }
      }
    }
  }
  work.condensed_offsets.push_back(work.condensed_targets.size());
}

}  // namespace

// Carries the bits of the Morse sets block .. block + 64K - 1 (K words per
// component) along the component graph, from the block's first Morse set on.
// A component's words are final when the pass reaches it; they are recorded
// (for a Morse set) and cleared for the next block right then.
template <std::size_t K>
void carry_block(FlatLists const& graph, ComponentLists const& components,
                 std::vector<unsigned long> const& morse, std::size_t block, PosetRows& rows,
                 MorseOrderWork& work) {
  std::size_t const c = components.starts.size() - 1;
  std::size_t const n = morse.size();
  std::size_t const width = std::min<std::size_t>(64 * K, n - block);
  std::uint64_t* const word = work.word.data();
  for (std::size_t i = 0; i < width; ++i)
    word[morse[block + i] * K + (i >> 6)] = std::uint64_t(1) << (i & 63);
  bool const condensed = !work.condensed_offsets.empty();
  for (std::size_t x = morse[block]; x < c; ++x) {
    std::uint64_t bits[K];
    std::uint64_t any = 0;
    for (std::size_t q = 0; q < K; ++q) {
      bits[q] = word[x * K + q];
      any |= bits[q];
    }
    if (any == 0) continue;  // nothing to carry
    std::size_t const j = work.morse_index[x];
    if (j != n) {
      // Every Morse set of the block whose bit arrived here reaches Morse set j.
      for (std::size_t q = 0; q < K; ++q)
        for (std::uint64_t b = bits[q]; b != 0; b &= b - 1)
          rows.bits[(block + 64 * q + static_cast<std::size_t>(__builtin_ctzll(b))) * rows.words +
                    (j >> 6)] |= std::uint64_t(1) << (j & 63);
    }
    if (condensed) {
      for (std::size_t e = work.condensed_offsets[x]; e < work.condensed_offsets[x + 1]; ++e) {
        std::uint64_t* to = word + work.condensed_targets[e] * K;
        for (std::size_t q = 0; q < K; ++q) to[q] |= bits[q];
      }
    } else {
      for (unsigned long p = components.starts[x]; p < components.starts[x + 1]; ++p) {
        // The lists are read in vertex-list order: fetch ahead.
        if (p + 8 < components.vertices.size())
          __builtin_prefetch(graph.targets + graph.offsets[components.vertices[p + 8]]);
        unsigned long const v = components.vertices[p];
        for (unsigned long e = graph.offsets[v]; e < graph.offsets[v + 1]; ++e) {
          std::uint64_t* to = word + components.which[graph.targets[e]] * K;
          for (std::size_t q = 0; q < K; ++q) to[q] |= bits[q];
        }
      }
    }
    for (std::size_t q = 0; q < K; ++q) word[x * K + q] = 0;  // edges inside x led back to it
  }
}

// Reachability between Morse sets is found 64 K Morse sets at a time (K = 1
// to 8 words): each Morse set of a block owns one bit of K words per
// component, and one pass over the components in ascending order carries the
// bits along every edge (edges never lead to a component with a smaller
// number).  With more than 64 Morse sets the passes run over the component
// graph, built once.
void morse_order(FlatLists const& graph, ComponentLists const& components,
                 std::vector<unsigned long> const& morse, PosetRows& rows, MorseOrderWork& work) {
  std::size_t const c = components.starts.size() - 1;
  std::size_t const n = morse.size();
  work.condensed_offsets.clear();
  if (n > 64) condense(graph, components, work);
  // morse_index[x]: the Morse set of component x, or n for a transient one.
  std::vector<unsigned long>& morse_index = work.morse_index;
  morse_index.assign(c, n);
  for (std::size_t j = 0; j < n; ++j) morse_index[morse[j]] = j;
  rows.allocate(n);
  std::size_t const K = n <= 64 ? 1 : n <= 128 ? 2 : n <= 256 ? 4 : 8;
  work.word.assign(c * K, 0);
  for (std::size_t block = 0; block < n; block += 64 * K) {
    switch (K) {
      case 1:
        carry_block<1>(graph, components, morse, block, rows, work);
        break;
      case 2:
        carry_block<2>(graph, components, morse, block, rows, work);
        break;
      case 4:
        carry_block<4>(graph, components, morse, block, rows, work);
        break;
      default:
        carry_block<8>(graph, components, morse, block, rows, work);
        break;
    }
  }
}

namespace {

// Whether every edge leads to a component with an equal or larger number, as
// it does for the strong components of the graph.
bool topological(FlatLists const& graph, ComponentLists const& components) {
  std::size_t const n = components.vertices.size();
  for (std::size_t v = 0; v < n; ++v) {
    unsigned long const x = components.which[v];
    for (unsigned long e = graph.offsets[v]; e < graph.offsets[v + 1]; ++e)
      if (components.which[graph.targets[e]] < x) return false;
  }
  return true;
}

// The order for components that are not numbered topologically (so not the
// strong components of the graph): blocks of 64 Morse sets, one word per
// component, carried over every edge in one pass over all components and read
// off after the pass; the relation found this way generates the poset.
Poset unordered_morse_order(FlatLists const& graph, ComponentLists const& components,
                            std::vector<unsigned long> const& morse) {
  std::size_t const c = components.starts.size() - 1, n = morse.size();
  std::vector<std::vector<unsigned long>> reached(n);
  std::vector<std::uint64_t> word(c);
  for (std::size_t block = 0; block < n; block += 64) {
    std::fill(word.begin(), word.end(), 0);
    for (std::size_t i = 0; i < 64 && block + i < n; ++i)
      word[morse[block + i]] = std::uint64_t(1) << i;
    for (std::size_t x = 0; x < c; ++x)
      for (unsigned long p = components.starts[x]; p < components.starts[x + 1]; ++p) {
        unsigned long const v = components.vertices[p];
        for (unsigned long e = graph.offsets[v]; e < graph.offsets[v + 1]; ++e)
          word[components.which[graph.targets[e]]] |= word[x];
      }
    for (std::size_t j = 0; j < n; ++j)
      for (std::uint64_t b = word[morse[j]]; b != 0; b &= b - 1)
        reached[block + static_cast<std::size_t>(__builtin_ctzll(b))].push_back(j);
  }
  return Poset(Digraph(reached));
}

}  // namespace

void MorseDecomposition::assign(Digraph const& graph, Components const& components) {
  build(graph, components, false);
}

void MorseDecomposition::build(Digraph const& graph, Components const& components, bool strong) {
  auto const& vertices = components.vertices();
  auto const& morse = components.recurrent_components();
  if (vertices.size() != graph.size())
    throw std::invalid_argument("MorseDecomposition: the components cover " +
                                std::to_string(vertices.size()) + " vertices, the graph has " +
                                std::to_string(graph.size()));
  if (auto const bad = graph.first_bad_target())
    throw std::invalid_argument("MorseDecomposition: the graph has an edge to vertex " +
                                std::to_string(*bad) + " outside its " +
                                std::to_string(graph.size()) + " vertices");

  FlatLists const lists{graph.offsets().data(), graph.targets().data()};
  ComponentLists const parts{vertices, components.component_starts(), components.component_of()};
  if (!strong && !topological(lists, parts)) {
    install(std::make_shared<MorseDecomposition_>(components,
                                                  unordered_morse_order(lists, parts, morse)));
    return;
  }
  PosetRows rows;
  MorseOrderWork work;
  morse_order(lists, parts, morse, rows, work);
  Poset poset = Poset::from_closed_rows(std::move(rows));
  install(std::make_shared<MorseDecomposition_>(components, std::move(poset)));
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
    for (unsigned long a : poset.children(j)) graph_text::append_edge(out, j, a);
  out += "}\n";
  return out;
}
