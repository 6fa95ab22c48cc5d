// Sweeper: the Morse graphs of a range of parameters of one network, computed
// in one call and told apart by their SHA-256 digests.
//
// Each Morse graph met gets a small id, 0, 1, 2, ... in the order of first
// meeting over the sweeper's whole life.  A call returns the id of every
// parameter of its range and, for the ids first met in that call, the JSON
// text and digest of the Morse graph.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "parameter/parameter_graph.h"

class Sweeper {
 public:
  struct Found {
    std::uint32_t id;
    std::string json;
    std::string sha256;
  };

  // Reads the network (specification text, or a file name without a colon)
  // and its logic resources from the directory logic_path.
  Sweeper(std::string const& network_spec, std::string const& logic_path);

  unsigned long size() const;

  // Ids of parameters start .. stop-1 into ids (resized to stop - start), and
  // the Morse graphs first met in this call into found (ascending ids).
  // std::invalid_argument when start > stop, std::out_of_range when stop >
  // size(), std::length_error when more ids are met than 32 bits hold.  Safe
  // to call from several threads (calls run one at a time).
  void run(unsigned long start, unsigned long stop, std::vector<std::uint32_t>& ids,
           std::vector<Found>& found);

 private:
  ParameterGraph graph_;
  std::unordered_map<std::string, std::uint32_t> known_;
  std::mutex mutex_;
};
