/*
 * Counts, per parameter, the attractors of more than one domain and how many of them carry a cycle
 * that matches a pattern of extrema. The constructor checks the pattern and network and settles
 * where parameters come from, a parameter graph or explicit logic codes. A run builds the domain
 * graph, keeps the Morse sets without children, copies each into an Attractor whose edges carry
 * extrema, and searches its product with the pattern graph for a walk from root to leaf that
 * returns to its starting domain. Runs and edge listings take turns on one mutex.
 */
#include "batch/matcher.h"

#include <algorithm>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "dynamics/domain_graph.h"
#include "graph/morse_decomposition.h"

namespace {

ParameterGraph matcher_graph(std::string const& network_spec, std::string const& logic_path,
                             bool explicit_logic) {
  // With explicit codes the graph stays default-constructed and logic_path is ignored; size_ and
  // parameter() then go by logic_ alone.
  if (explicit_logic) return ParameterGraph();
  return ParameterGraph(Network(network_spec), logic_path);
}

Pattern read_pattern(std::string const& text, unsigned long dimension) {
  Pattern pattern;
  pattern.parse(text);
  if (pattern.dimension() != dimension)
    throw std::invalid_argument("Matcher: the pattern has dimension " +
                                std::to_string(pattern.dimension()) + ", the network " +
                                std::to_string(dimension) + " nodes");
  // Labels and extremum words spend two bits per node, so 32 nodes fill a 64-bit word.
  if (dimension > 32)
    throw std::invalid_argument("Matcher: networks of more than 32 nodes are not supported");
  if (pattern.events().size() != pattern.poset().size())
    throw std::invalid_argument("Matcher: the pattern needs one event per element of its order");
  for (unsigned long event : pattern.events())
    if (event >= dimension)
      throw std::invalid_argument("Matcher: event of node " + std::to_string(event) +
                                  " outside the network");
  // At 32 nodes every bit is in use and a shift by 64 would be undefined, hence the first test.
  // For 3 nodes, any bit from 6 upwards is refused.
  if (dimension < 32 && (pattern.label() >> (2 * dimension)) != 0)
    throw std::invalid_argument("Matcher: the final label uses bits beyond the network");
  return pattern;
}

// Counts saturate instead of wrapping: 300 is stored as 255, so 255 means 255 or more.
std::uint8_t capped(unsigned long count) {
  return static_cast<std::uint8_t>(std::min<unsigned long>(count, 255));
}

// The target of every node in a domain, as a word (bit c: node c's logic
// value is high), read from the domain's label: a node low in the domain
// heads up exactly when its target is high, a node high in it heads down
// exactly when its target is low.
std::uint64_t targets(std::uint64_t domain, std::uint64_t label, unsigned long D) {
  std::uint64_t const mask = D == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << D) - 1;
  std::uint64_t const down = label & mask, up = (label >> D) & mask;
  // Example with D = 2: domain 01 and label 1000 give down = 00 and up = 10. Node 0 is high and
  // does not head down, node 1 is low and heads up, so the targets are 11.
  return ((domain & ~down) | (~domain & up)) & mask;
}

// The extremum word of the edge between two domains: bit c for a maximum of
// node c (its target falls), bit D + c for a minimum (its target rises).
std::uint64_t extrema(std::uint64_t before, std::uint64_t after, unsigned long D) {
  // For D = 2, going from targets 01 to 10 gives 1001: bit 0 for the maximum of node 0, bit 3 for
  // the minimum of node 1.
  std::uint64_t const changed = before ^ after;
  return (changed & before) | ((changed & after) << D);
}

// One cyclic attractor with its edges inside it, extrema from the rules.
struct Attractor {
  std::vector<std::uint64_t> domains;  // ascending
  std::vector<std::uint64_t> labels;
  // Per vertex, (target vertex, extremum word), in adjacency order.
  std::vector<std::vector<std::pair<unsigned long, std::uint64_t>>> edges;

  Attractor(DomainGraph const& graph, std::vector<unsigned long> const& set) {
    unsigned long const D = graph.dimension();
    auto const& labelling = graph.labelling();
    Digraph const digraph = graph.digraph();
    domains.assign(set.begin(), set.end());
    // Vertex numbers are positions in this sorted list, so they do not depend on the order in
    // which the Morse set lists its domains.
    std::sort(domains.begin(), domains.end());
    std::unordered_map<std::uint64_t, unsigned long> vertex_of;
    for (unsigned long v = 0; v < domains.size(); ++v) vertex_of.emplace(domains[v], v);
    labels.resize(domains.size());
    edges.resize(domains.size());
    for (unsigned long v = 0; v < domains.size(); ++v) {
      std::uint64_t const s = domains[v];
      labels[v] = labelling[s];
      std::uint64_t const before = targets(s, labelling[s], D);
      for (unsigned long t : digraph.adjacencies(s)) {
        auto it = vertex_of.find(t);
        // Edges to domains outside the set are dropped, which keeps every walk of the search
        // inside the attractor.
        if (it == vertex_of.end()) continue;
        std::uint64_t const word = t == s ? 0 : extrema(before, targets(t, labelling[t], D), D);
        edges[v].emplace_back(it->second, word);
      }
    }
  }
};

// The search for the pattern along a cycle of an attractor: from some
// (domain, root) to (domain, leaf) in the product with the pattern graph.
class CycleSearch {
 public:
  CycleSearch(Attractor const& attractor, PatternGraph const& pattern)
      : a_(attractor), p_(pattern), stages_(pattern.size()) {}

  bool found() {
    unsigned long const root = p_.root(), leaf = p_.leaf();
    for (unsigned long d = 0; d < a_.domains.size(); ++d) {
      // Start and end are the same domain, so its label must agree with both the root and the
      // leaf; testing this first spares hopeless searches.
      if (!agrees(d, root) || !agrees(d, leaf)) continue;
      if (reaches(d, root, leaf)) return true;
    }
    return false;
  }

 private:
  bool agrees(unsigned long v, unsigned long stage) const {
    std::uint64_t const l = a_.labels[v];
    // The domain's label may only use bits that the stage's label allows: 0100 agrees with 0110,
    // while 0101 does not.
    return (l & p_.labels()[stage]) == l;
  }

  // The stages reached from a stage by taking some of the extrema of a word
  // in some order, each at most once (the stage itself included).
  void advance(unsigned long stage, std::uint64_t word, std::vector<unsigned long>& out) {
    out.assign(1, stage);
    if (word == 0) return;
    frontier_.assign(1, {stage, 0});
    seen_.clear();
    // The list grows while it is walked, so the loop goes by index and copies each entry:
    // push_back may move the storage. It ends because each step adds one bit of word to used.
    for (std::size_t k = 0; k < frontier_.size(); ++k) {
      auto const [q, used] = frontier_[k];
      for (std::uint64_t b = word & ~used; b != 0; b &= b - 1) {
        // Isolates the lowest set bit, which the loop's b &= b - 1 then clears: 0110 yields 0010,
        // then 0100.
        std::uint64_t const bit = b & (~b + 1);
        for (unsigned long r : p_.successors(q, bit)) {
          if (!seen_.insert({r, used | bit}).second) continue;
          frontier_.push_back({r, used | bit});
          // One stage can turn up with different sets of used extrema; these stay separate in
          // frontier_, since they leave different extrema to take, but the stage is listed once.
          if (std::find(out.begin(), out.end(), r) == out.end()) out.push_back(r);
        }
      }
    }
  }

  // Depth-first search over pairs of domain and stage, with an explicit stack so that large
  // attractors cannot exhaust the call stack. visited_ is cleared per start because the goal
  // changes with it. If root and leaf are the same stage, the first pair popped already succeeds.
  bool reaches(unsigned long start, unsigned long root, unsigned long leaf) {
    visited_.clear();
    stack_.assign(1, {start, root});
    std::vector<unsigned long> next;
    while (!stack_.empty()) {
      auto const [v, q] = stack_.back();
      stack_.pop_back();
      // The stage is below stages_, so each pair gets its own number. A pair can be pushed more
      // than once before it is popped; the failed insert discards the repeats.
      if (!visited_.insert(v * stages_ + q).second) continue;
      if (v == start && q == leaf) return true;
      for (auto const& [t, word] : a_.edges[v]) {
        advance(q, word, next);
        for (unsigned long r : next)
          if (agrees(t, r) && !visited_.count(t * stages_ + r)) stack_.push_back({t, r});
      }
    }
    return false;
  }

  struct PairHash {
    // Collisions cost only time, as the set still compares the pairs themselves.
    std::size_t operator()(std::pair<unsigned long, std::uint64_t> const& p) const {
      return std::hash<std::uint64_t>()(p.second * 0x9E3779B97F4A7C15ULL ^ p.first);
    }
  };

  // Held by reference, so attractor and pattern graph must outlive the search. The containers
  // below are scratch space reused between calls.
  Attractor const& a_;
  PatternGraph const& p_;
  unsigned long stages_;
  std::unordered_set<std::uint64_t> visited_;
  std::vector<std::pair<unsigned long, unsigned long>> stack_;
  std::vector<std::pair<unsigned long, std::uint64_t>> frontier_;
  std::unordered_set<std::pair<unsigned long, std::uint64_t>, PairHash> seen_;
};

// The Morse sets of the domain graph that are attractors of more than one
// domain, in the numbering of its Morse decomposition.
std::vector<std::vector<unsigned long>> cyclic_attractors(DomainGraph const& graph) {
  MorseDecomposition decomposition(graph.digraph());
  Poset poset = decomposition.poset();
  std::vector<std::vector<unsigned long>> out;
  // No children means no other Morse set can be reached from this one. The size test drops fixed
  // points.
  for (unsigned long k = 0; k < poset.size(); ++k)
    if (poset.children(k).empty() && decomposition.morseset(k).size() >= 2)
      out.push_back(decomposition.morseset(k));
  return out;
}

}  // namespace

// size_ reads logic_ and graph_, and pattern_graph_ is built from pattern_. Members are
// initialised in the order the class declares them, so that order must keep the sources first.
Matcher::Matcher(std::string const& network_spec, std::string const& logic_path,
                 std::string const& pattern_json,
                 std::optional<std::vector<std::vector<std::string>>> const& logic)
    : graph_(matcher_graph(network_spec, logic_path, logic.has_value())),
      logic_(logic ? std::optional<ExplicitLogic>(
                         ExplicitLogic(Network(network_spec), *logic, "Matcher"))
                   : std::nullopt),
      size_(logic_ ? logic_->size() : graph_.size()),
      pattern_(read_pattern(pattern_json, Network(network_spec).size())),
      pattern_graph_(pattern_) {
  for (unsigned long limit : Network(network_spec).domains())
    if (limit != 2)
      throw std::invalid_argument("Matcher: every node must have exactly one threshold");
}

unsigned long Matcher::size() const { return size_; }

Parameter Matcher::parameter(std::uint64_t index) const {
  return logic_ ? logic_->parameter(index) : graph_.parameter(index);
}

void Matcher::run(std::vector<std::uint64_t> const& indices, std::vector<std::uint8_t>& cyclic,
                  std::vector<std::uint8_t>& matches) {
  // All indices are checked before the outputs are touched, so a bad one leaves both vectors
  // unchanged.
  for (std::uint64_t index : indices)
    if (index >= size_)
      throw std::out_of_range("Matcher: parameter " + std::to_string(index) +
                              " is past the number of parameters " + std::to_string(size_));
  // parameter() is called while this is held; std::mutex is not recursive, so locking it there as
  // well would deadlock.
  std::lock_guard<std::mutex> lock(mutex_);
  cyclic.assign(indices.size(), 0);
  matches.assign(indices.size(), 0);
  for (std::size_t i = 0; i < indices.size(); ++i) {
    DomainGraph domain_graph(parameter(indices[i]));
    auto const sets = cyclic_attractors(domain_graph);
    unsigned long matched = 0;
    for (auto const& set : sets) {
      Attractor const attractor(domain_graph, set);
      if (CycleSearch(attractor, pattern_graph_).found()) ++matched;
    }
    cyclic[i] = capped(sets.size());
    matches[i] = capped(matched);
  }
}

void Matcher::attractor_edges(std::uint64_t index, unsigned long which,
                              std::vector<std::uint64_t>& domains,
                              std::vector<std::uint64_t>& labels,
                              std::vector<std::uint64_t>& edges) {
  if (index >= size_)
    throw std::out_of_range("Matcher: parameter " + std::to_string(index) +
                            " is past the number of parameters " + std::to_string(size_));
  std::lock_guard<std::mutex> lock(mutex_);
  DomainGraph domain_graph(parameter(index));
  auto const sets = cyclic_attractors(domain_graph);
  // which counts cyclic attractors in the order cyclic_attractors returns them, not Morse sets.
  if (which >= sets.size())
    throw std::out_of_range("Matcher: parameter " + std::to_string(index) + " has " +
                            std::to_string(sets.size()) + " cyclic attractors");
  Attractor const attractor(domain_graph, sets[which]);
  domains = attractor.domains;
  labels = attractor.labels;
  edges.clear();
  for (unsigned long v = 0; v < attractor.domains.size(); ++v)
    for (auto const& [t, word] : attractor.edges[v]) {
      // Each edge becomes three consecutive entries, with vertex numbers turned back into domains:
      // an edge from domain 5 to 7 with word 2 appends 5, 7, 2.
      edges.push_back(attractor.domains[v]);
      edges.push_back(attractor.domains[t]);
      edges.push_back(word);
    }
}
