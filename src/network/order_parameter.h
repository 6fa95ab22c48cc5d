// OrderParameter: a permutation of {0, ..., m-1} that orders a node's
// out-edges against its thresholds, numbered by its position in
// lexicographic order.
#pragma once

#include <string>
#include <vector>

#include "common/handle.h"

class OrderParameter_ {
 public:
  std::vector<unsigned long> permute_;
  std::vector<unsigned long> inverse_;
  unsigned long index_ = 0;
  unsigned long size_ = 0;
};

class OrderParameter : public Handle<OrderParameter_> {
 public:
  // The largest number of elements an order parameter may have.
  static constexpr unsigned long kMaxSize = 1UL << 26;

  OrderParameter();
  OrderParameter(unsigned long m, unsigned long k);
  explicit OrderParameter(std::vector<unsigned long> const& perm);

  // Requires a permutation of {0, ..., m-1}.
  void assign(std::vector<unsigned long> const& perm);

  unsigned long operator()(unsigned long i) const;
  unsigned long inverse(unsigned long i) const;
  std::vector<unsigned long> const& permutation() const;
  unsigned long index() const;
  unsigned long size() const;
  std::string stringify() const;
  // Accepts any list of numbers (see assign_list).
  void parse(std::string const& text);
  std::vector<OrderParameter> adjacencies() const;
  bool operator==(OrderParameter const& other) const;

 private:
  // Installs any list: the index counts, for each position, the later entries
  // below it, and the inverse records each in-range entry's position (later
  // positions win; values that no entry takes hold the size).
  void assign_list(std::vector<unsigned long> perm);
};
