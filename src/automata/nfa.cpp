/*
 * Builds the product of two automata from a worklist of vertex pairs: a pair gets its number when
 * first met and its edges when popped, and an edge needs the same label on both sides.
 */
#include "automata/nfa.h"

#include <stdexcept>
#include <unordered_map>

#include "common/hash.h"

std::string NFA::graphviz() const { return diagram(true, initial_, final_); }

namespace {

using VertexPair = std::pair<unsigned long, unsigned long>;

using VertexPairHash = kvl::PairHash;

}  // namespace

std::pair<NFA, std::vector<VertexPair>> NFA::intersect(NFA const& other) const {
  NFA product;
  std::vector<VertexPair> pairs;
  std::unordered_map<VertexPair, unsigned long, VertexPairHash> index;
  std::vector<VertexPair> stack;

  // Numbers a pair on first sight and schedules it for expansion.
  auto enter = [&](VertexPair const& p) {
    // The 0 is replaced at once for a new pair. Vertices and pairs grow together, so product
    // vertex i stands for pairs[i].
    auto [it, added] = index.try_emplace(p, 0);
    if (added) {
      it->second = product.add_vertex();
      pairs.push_back(p);
      stack.push_back(p);
    }
    return it->second;
  };

  product.set_initial(enter({initial_, other.initial_}));
  // Entered even if no path leads to it, so that the final vertex exists.
  product.set_final(enter({final_, other.final_}));

  while (!stack.empty()) {
    auto const [a, b] = stack.back();
    stack.pop_back();
    unsigned long const source = index.find({a, b})->second;
    // adjacencies() rejects a vertex out of range with the promised message.
    LabelMap const& mine = adjacencies(a);
    LabelMap const& theirs = other.adjacencies(b);
    auto t = theirs.begin();
    // Both maps are sorted by LabelOrder, so t only moves forward. With labels {a, c} here and {b,
    // c} there, a stops t at b and is skipped, then c moves t to c and matches.
    for (auto const& [label, targets] : mine) {
      while (t != theirs.end() && LabelOrder()(t->first, label)) ++t;
      if (t == theirs.end()) break;
      if (t->first != label) continue;
      for (unsigned long a2 : targets)
        for (unsigned long b2 : t->second) product.add_edge(source, enter({a2, b2}), label);
    }
  }
  return {std::move(product), std::move(pairs)};
}
