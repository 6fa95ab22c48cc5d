/*
 * Counts, for many parameters of one network, the minimal Morse sets of two or more domains and
 * how many of them match a fixed pattern along a cycle. The constructor builds and checks the
 * parameter graph and the pattern once. Each run then checks its indices, takes the lock and
 * builds a fresh domain graph and Morse decomposition per index.
 */
#include "batch/matcher.h"

#include <algorithm>
#include <stdexcept>

#include "dynamics/domain_graph.h"
#include "graph/morse_decomposition.h"
#include "pattern/matching_graph.h"
#include "pattern/search_graph.h"

namespace {

ParameterGraph matcher_graph(std::string const& network_spec, std::string const& logic_path) {
  return ParameterGraph(Network(network_spec), logic_path);
}

Pattern read_pattern(std::string const& text, unsigned long dimension) {
  Pattern pattern;
  pattern.parse(text);
  if (pattern.dimension() != dimension)
    throw std::invalid_argument("Matcher: the pattern has dimension " +
                                std::to_string(pattern.dimension()) + ", the network " +
                                std::to_string(dimension) + " nodes");
  if (dimension > 32)
    throw std::invalid_argument("Matcher: networks of more than 32 nodes are not supported");
  if (pattern.events().size() != pattern.poset().size())
    throw std::invalid_argument("Matcher: the pattern needs one event per element of its order");
  for (unsigned long event : pattern.events())
    if (event >= dimension)
      throw std::invalid_argument("Matcher: event of node " + std::to_string(event) +
                                  " outside the network");
  // The label may use two bits per node: for 3 nodes 63 passes, while 64 >> 6 leaves 1 and is
  // refused. At 32 nodes the shift would be by 64, undefined for a 64-bit word, so the test is
  // skipped.
  if (dimension < 32 && (pattern.label() >> (2 * dimension)) != 0)
    throw std::invalid_argument("Matcher: the final label uses bits beyond the network");
  return pattern;
}

// Without the cap a count of 256 would wrap to 0 and read as none found.
std::uint8_t capped(unsigned long count) {
  return static_cast<std::uint8_t>(std::min<unsigned long>(count, 255));
}

}  // namespace

// Members are initialised in declaration order, which matters here: the pattern check needs the
// size of graph_, and pattern_graph_ is built from pattern_.
Matcher::Matcher(std::string const& network_spec, std::string const& logic_path,
                 std::string const& pattern_json)
    : graph_(matcher_graph(network_spec, logic_path)),
      pattern_(read_pattern(pattern_json, graph_.network().size())),
      pattern_graph_(pattern_) {
  for (unsigned long limit : graph_.network().domains())
    if (limit != 2)
      throw std::invalid_argument("Matcher: every node must have exactly one threshold");
}

unsigned long Matcher::size() const { return graph_.size(); }

void Matcher::run(std::vector<std::uint64_t> const& indices, std::vector<std::uint8_t>& cyclic,
                  std::vector<std::uint8_t>& matches) {
  // Every index is checked before the outputs are touched, so a bad one leaves cyclic and matches
  // as they were.
  for (std::uint64_t index : indices)
    if (index >= graph_.size())
      throw std::out_of_range("Matcher: parameter " + std::to_string(index) +
                              " is past the number of parameters " + std::to_string(graph_.size()));
  std::lock_guard<std::mutex> lock(mutex_);
  cyclic.assign(indices.size(), 0);
  matches.assign(indices.size(), 0);
  for (std::size_t i = 0; i < indices.size(); ++i) {
    DomainGraph domain_graph(graph_.parameter(indices[i]));
    MorseDecomposition decomposition(domain_graph.digraph());
    Poset poset = decomposition.poset();
    unsigned long found = 0, matched = 0;
    for (unsigned long k = 0; k < poset.size(); ++k) {
      // Passes over Morse sets with something below them and those of a single domain, so matched
      // can never exceed found.
      if (!poset.children(k).empty() || decomposition.morseset(k).size() < 2) continue;
      ++found;
      MatchingGraph matching(SearchGraph(domain_graph, k), pattern_graph_);
      if (QueryCycleMatch(matching)) ++matched;
    }
    cyclic[i] = capped(found);
    matches[i] = capped(matched);
  }
}
