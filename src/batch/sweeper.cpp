#include "batch/sweeper.h"

#include <limits>
#include <stdexcept>

#include "dynamics/domain_graph.h"
#include "graph/morse_graph.h"
#include "network/network.h"
#include "parameter/configuration.h"

namespace {

// The logic resources are read through the process-wide configuration: point
// it at the sweeper's directory while the parameter graph is built.
ParameterGraph read_graph(std::string const& network_spec, std::string const& logic_path) {
  Network network(network_spec);
  auto config = configuration();
  std::string const previous = config->get_path();
  config->set_path(logic_path);
  try {
    ParameterGraph graph(network);
    config->set_path(previous);
    return graph;
  } catch (...) {
    config->set_path(previous);
    throw;
  }
}

}  // namespace

Sweeper::Sweeper(std::string const& network_spec, std::string const& logic_path)
    : graph_(read_graph(network_spec, logic_path)) {}

unsigned long Sweeper::size() const { return graph_.size(); }

void Sweeper::run(unsigned long start, unsigned long stop, std::vector<std::uint32_t>& ids,
                  std::vector<Found>& found) {
  if (start > stop)
    throw std::invalid_argument("Sweeper: start " + std::to_string(start) + " is past stop " +
                                std::to_string(stop));
  if (stop > graph_.size())
    throw std::out_of_range("Sweeper: stop " + std::to_string(stop) +
                            " is past the number of parameters " + std::to_string(graph_.size()));
  std::lock_guard<std::mutex> lock(mutex_);
  ids.resize(stop - start);
  found.clear();
  for (unsigned long i = start; i < stop; ++i) {
    MorseGraph const morse_graph{DomainGraph(graph_.parameter(i))};
    std::string digest = morse_graph.SHA256();
    auto const at = known_.find(digest);
    if (at != known_.end()) {
      ids[i - start] = at->second;
      continue;
    }
    if (known_.size() > std::numeric_limits<std::uint32_t>::max())
      throw std::length_error("Sweeper: more Morse graphs than 32-bit ids");
    auto const id = static_cast<std::uint32_t>(known_.size());
    known_.emplace(digest, id);
    ids[i - start] = id;
    found.push_back({id, morse_graph.stringify(), std::move(digest)});
  }
}
