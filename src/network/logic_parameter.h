// LogicParameter: for each on/off combination of a node's n inputs and each of
// its m thresholds, one bit saying whether the node's production lies above
// that threshold; written as a hexadecimal code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/handle.h"

class Network;

// The value of a hexadecimal digit (either case), or -1.
int hex_value(char c);

class LogicParameter_ {
 public:
  std::string hex_;
  // The decoded bits, packed: bit k of the code is bit k % 64 of word k / 64.
  // Codes of at most 64 bits live in small_bits_ and leave bits_ empty.
  std::vector<std::uint64_t> bits_;
  std::uint64_t small_bits_ = 0;
  unsigned long n_ = 0;
  unsigned long m_ = 0;

  std::uint64_t const* words() const { return bits_.empty() ? &small_bits_ : bits_.data(); }
  bool bit(unsigned long k) const { return (words()[k >> 6] >> (k & 63)) & 1U; }
};

class LogicParameter : public Handle<LogicParameter_> {
 public:
  // The largest number of inputs, and of bits (m * 2^n), a code may have.
  static constexpr unsigned long kMaxInputs = 32;
  static constexpr unsigned long kMaxBits = 1UL << 32;

  LogicParameter();
  LogicParameter(unsigned long n, unsigned long m, std::string const& hex);

  void assign(unsigned long n, unsigned long m, std::string const& hex);

  bool operator()(std::vector<bool> const& input, unsigned long j) const;
  unsigned long bin(unsigned long c) const;
  std::string const& hex() const;
  unsigned long numInputs() const;
  unsigned long numOutputs() const;
  std::string stringify() const;
  void parse(std::string const& text);
  std::vector<LogicParameter> adjacencies() const;
  bool operator==(LogicParameter const& other) const;

  // Bit k of the code (k = c * m + j for combination c and threshold j).
  bool bit(unsigned long k) const;
  // The number of bits, m * 2^n.
  unsigned long num_bits() const;

  // The labelling reads the decoded bits directly.
  friend class Parameter;
  friend std::vector<unsigned long> domain_labels(Network const& net,
                                                  std::vector<LogicParameter> const& logic);
};
