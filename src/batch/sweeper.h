// Sweeper: the Morse graphs of a range of parameters of one network, computed
// in one call and told apart by their SHA-256 digests.
//
// Each Morse graph met gets a small id, 0, 1, 2, ... in the order of first
// meeting over the sweeper's whole life.  A call returns the id of every
// parameter of its range and, for the ids first met in that call, the JSON
// text and digest of the Morse graph.  The pipeline is the library's main
// road (DomainGraph, MorseGraph, SHA256) run on buffers that serve one
// parameter after another.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "graph/canonical.h"
#include "graph/components.h"
#include "graph/morse_decomposition.h"
#include "graph/poset.h"
#include "network/network.h"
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
  // The Morse sets of parameter index, their annotations (notes_), cover
  // relation (first_, covers_) and canonical numbering (order_, permutation_).
  void compute(unsigned long index);
  // The children of Morse set j of the canonical numbering, ascending.
  std::vector<unsigned long> const& children(std::size_t j);
  template <class Index>
  void morse_sets(StrongComponentWork<Index> const& components);

  ParameterGraph graph_;
  Network network_;
  unsigned long dimension_;
  std::unordered_map<std::string, std::uint32_t> known_;
  std::mutex mutex_;

  // Buffers, reused from one parameter to the next.
  std::vector<unsigned long> labels_, offsets_, targets_;
  std::vector<std::uint64_t> neighbours_;
  StrongComponentWork<std::uint32_t> components32_;
  StrongComponentWork<std::uint64_t> components64_;
  std::vector<unsigned long> morse_;
  MorseOrderWork order_work_;
  PosetRows rows_;
  std::vector<unsigned long> first_, covers_, descendants_, ancestors_, parents_;
  std::vector<std::uint64_t> reached_;
  std::vector<std::string> notes_;
  std::vector<CanonicalKey> keys_;
  std::vector<unsigned long> order_, buffer_, permutation_, children_;
  std::string text_;
};
