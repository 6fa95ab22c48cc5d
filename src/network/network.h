// Network: a gene regulatory network read from the network specification
// language (one line per node: name, logic as a product of sums, optional
// essential flag).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/handle.h"
#include "common/hash.h"

// Hash of a (source, target) pair of node indices.
using EdgeHash = kvl::PairHash;

// Where the input combinations of one node fall in the grid of domains, used to
// label domains 64 at a time.  A domain number x splits into a block number
// x >> 6 and a position x & 63 in its block; inputs in dimensions 0..5 ("low"
// inputs) vary inside a block, the others ("high" inputs) from block to block.
// Sub-combinations are numbered by rank: bit k of a rank is the state of the
// k-th low (or high) input, in input order.
// Positions in a 64-domain block whose coordinate d (d < 6) is 1.
inline constexpr std::uint64_t kBlockCoordinate[6] = {0xAAAAAAAAAAAAAAAAULL, 0xCCCCCCCCCCCCCCCCULL,
                                                      0xF0F0F0F0F0F0F0F0ULL, 0xFF00FF00FF00FF00ULL,
                                                      0xFFFF0000FFFF0000ULL, 0xFFFFFFFF00000000ULL};

struct InputPattern {
  unsigned long low_bits = 0;   // combination bits that belong to low inputs
  unsigned long high_bits = 0;  // combination bits that belong to high inputs
  // Per low rank: the positions in a block whose low inputs match it.
  std::vector<std::uint64_t> low_masks;
  // Per high input, in rank order: its dimension minus 6.
  std::vector<unsigned char> high_dims;
};

class Network_ {
 public:
  std::vector<std::vector<unsigned long>> inputs_;
  std::vector<std::vector<unsigned long>> outputs_;
  std::unordered_map<std::string, unsigned long> index_by_name_;
  std::vector<std::string> names_;
  std::unordered_map<std::pair<unsigned long, unsigned long>, bool, EdgeHash> edge_sign_;
  std::unordered_map<std::pair<unsigned long, unsigned long>, unsigned long, EdgeHash>
      output_order_;
  std::vector<std::vector<std::vector<unsigned long>>> logic_;
  std::vector<unsigned long> num_thresholds_;
  std::vector<bool> essential_;
  std::string specification_;
  bool pos_edge_blowup_ = false;
  // Derived from the inputs for networks of at most 32 nodes; empty otherwise.
  std::vector<InputPattern> input_patterns_;
};

class Network : public Handle<Network_> {
 public:
  Network();
  explicit Network(std::string const& s);

  void load(std::string const& filename);
  // Text with a ':' is a specification, any other text names a file to load.
  void assign(std::string const& s);
  // Reads text as a specification, never as a file name (unpickling).
  void assign_specification(std::string const& text);

  unsigned long size() const;
  unsigned long index(std::string const& name) const;
  std::string const& name(unsigned long i) const;
  std::vector<unsigned long> const& inputs(unsigned long i) const;
  std::vector<unsigned long> const& outputs(unsigned long i) const;
  std::vector<std::vector<unsigned long>> const& logic(unsigned long i) const;
  bool essential(unsigned long i) const;
  bool interaction(unsigned long source, unsigned long target) const;
  bool pos_edge_blowup() const;
  unsigned long num_thresholds(unsigned long i) const;
  unsigned long order(unsigned long source, unsigned long target) const;
  std::vector<unsigned long> domains() const;
  std::string const& specification() const;
  std::string graphviz() const;

  // The per-node input patterns (one per node when size() <= 32).
  std::vector<InputPattern> const& input_patterns() const;

 private:
  void parse();
  void check_node(unsigned long i) const;
};
