// ParameterSampler: turns a combinatorial parameter into one real-valued point
// of its region.
//
// For every edge s -> d the point holds a low value L and a high value U of
// the input that s gives d, and for every node d its thresholds T.  Sampling
// starts from a representative instance of the node's logic code, read from
// the cell databases under <resource directory>/CAD, and moves it through the
// region by ten sweeps of truncated exponential draws.  The random source is a
// minimal standard linear congruential generator owned by the sampler, so a
// fresh sampler always gives the same sequence of samples.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "network/network.h"
#include "network/parameter.h"

// The instances of one cell database file.  Identical instances are stored
// once; every code points at its instance.
struct CadDatabase {
  bool found = false;
  std::string file_name;
  // One instance: its variables (name, value) in name order.
  using Instance = std::vector<std::pair<std::string, double>>;
  std::vector<Instance> instances;
  std::unordered_map<std::string, std::uint32_t> slot_of_code;
};

class ParameterSampler {
 public:
  // The largest number of inputs a node may have (2^n input combinations).
  static constexpr unsigned long kMaxInputs = 30;

  // Empty network, no instances.
  ParameterSampler();
  // Reads the cell databases of every node of the network (assign).
  explicit ParameterSampler(Network const& network);

  void assign(Network const& network);

  // One sampled point as JSON text; advances the generator.
  std::string sample(Parameter const& parameter);

 private:
  // Per node: what the sampler needs of its shape.
  struct Shape {
    unsigned long inputs = 0;            // n
    unsigned long outputs = 1;           // out-degree, or 1 without out-edges
    std::vector<unsigned long> term_of;  // term of each input position
    std::vector<unsigned long> term_sizes;
    std::uint64_t repressing = 0;  // mask of repressing input positions
  };

  // One uniform number in [lower_, upper_) from two steps of the generator.
  double uniform();
  // A draw of the exponential distribution (rate 1) truncated to (lo, hi).
  double truncated_draw(double lo, double hi);
  // The cell database file of a node for a given number of thresholds.
  std::string file_name(std::string const& path, unsigned long node,
                        unsigned long thresholds) const;
  // The node's values (L, U, T) sampled for its logic code and threshold count.
  void sample_node(unsigned long d, std::string const& hex, unsigned long m, std::vector<double>& L,
                   std::vector<double>& U, std::vector<double>& T);

  Network network_;
  // Per node, per number of thresholds m = 1..outputs (outputs = the node's
  // out-degree, or 1): the database of that count, where its file exists.  A
  // node for which no count has a file fails construction.
  std::vector<std::vector<CadDatabase>> instances_;
  std::uint64_t engine_ = 1;
  double lower_ = 0.0;
  double upper_ = 1.0;
  std::vector<Shape> shapes_;
};
