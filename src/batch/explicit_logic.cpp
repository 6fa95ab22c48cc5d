/*
 * Checks the per-node lists of codes, builds a LogicParameter from each code once, and answers a
 * lookup by splitting the index into one digit per node.
 */
#include "batch/explicit_logic.h"

#include <limits>
#include <stdexcept>

#include "common/checks.h"

ExplicitLogic::ExplicitLogic(Network const& network,
                             std::vector<std::vector<std::string>> const& codes,
                             std::string const& who)
    : network_(network) {
  unsigned long const D = network.size();
  if (codes.size() != D)
    throw std::invalid_argument(who + ": logic has " + std::to_string(codes.size()) +
                                " entries for a network of " + std::to_string(D) + " nodes");
  size_ = 1;
  codes_.resize(D);
  for (unsigned long d = 0; d < D; ++d) {
    if (codes[d].empty())
      throw std::invalid_argument(who + ": no logic code given for node " + network.name(d));
    for (std::string const& hex : codes[d])
      codes_[d].emplace_back(network.inputs(d).size(), 1, hex);
    // Dividing the limit instead of multiplying first keeps the test itself from wrapping; empty
    // lists were refused above, so the divisor is at least 1.
    if (size_ > std::numeric_limits<unsigned long>::max() / codes_[d].size())
      throw std::overflow_error(who + ": the space of the logic codes is beyond 64-bit numbers");
    size_ *= codes_[d].size();
  }
  order_.assign(D, OrderParameter(1, 0));
}

Parameter ExplicitLogic::parameter(unsigned long index) const {
  kvl::check_index(index, size_, "ExplicitLogic: parameter");
  std::vector<LogicParameter> logic;
  logic.reserve(codes_.size());
  for (auto const& node : codes_) {
    // With lists of 2 and 3 codes, index 5 gives node 0 code 5 % 2 = 1, and the remaining 5 / 2 =
    // 2 gives node 1 code 2.
    logic.push_back(node[index % node.size()]);
    index /= node.size();
  }
  return Parameter(std::move(logic), order_, network_);
}
