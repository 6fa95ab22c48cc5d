/*
 * Keeps a linear index and its mixed-radix coordinates in step: jump_ holds the place value of
 * each dimension, setIndex rebuilds the coordinates by repeated division, and preincrement
 * advances them by carrying. left and right only compute an index and leave the cursor where it
 * is. A scan steps with preincrement for as long as isValid holds.
 */
#include "network/domain.h"

#include <stdexcept>

#include "common/checks.h"

Domain::Domain() = default;

// Limits {3, 2} give jump_ {1, 3} and size_ 6. A zero limit makes size_ 0, while no limits at all
// leave one domain.
Domain::Domain(std::vector<unsigned long> const& limits)
    : domain_(limits.size(), 0), limits_(limits), dimension_(limits.size()) {
  jump_.reserve(limits.size());
  unsigned long place = 1;
  for (unsigned long limit : limits) {
    jump_.push_back(place);
    if (__builtin_mul_overflow(place, limit, &place))
      throw std::overflow_error("Domain grid has more than 2^64 domains");
  }
  size_ = place;
}

void Domain::check_dimension(unsigned long d) const {
  kvl::check_index(d, dimension_, "Dimension");
}

unsigned long Domain::size() const { return dimension_; }

unsigned long Domain::index() const { return index_; }

void Domain::setIndex(unsigned long i) {
  index_ = i;
  for (unsigned long d = 0; d < dimension_; ++d) {
    if (limits_[d] == 0) {  // an empty dimension has no coordinates to step through
      domain_[d] = 0;
      continue;
    }
    domain_[d] = i % limits_[d];
    i /= limits_[d];
  }
}

// The result is a neighbour only while isMin(d) is false: with limits {3, 2}, index 3 is (0, 1)
// and left(0) gives 2, which is (2, 0).
unsigned long Domain::left(unsigned long d) const {
  check_dimension(d);
  return index_ - jump_[d];
}

unsigned long Domain::right(unsigned long d) const {
  check_dimension(d);
  return index_ + jump_[d];
}

bool Domain::isMin(unsigned long d) const {
  check_dimension(d);
  return domain_[d] == 0;
}

bool Domain::isMax(unsigned long d) const {
  check_dimension(d);
  return domain_[d] + 1 == limits_[d];
}

bool Domain::isValid() const { return index_ < size_; }

// After the last domain the coordinates wrap to zero while index_ reaches size_, so isValid turns
// false.
Domain& Domain::preincrement() {
  for (unsigned long d = 0; d < dimension_; ++d) {
    if (++domain_[d] < limits_[d]) break;
    domain_[d] = 0;
  }
  ++index_;
  return *this;
}

unsigned long Domain::operator[](unsigned long d) const {
  check_dimension(d);
  return domain_[d];
}

std::vector<unsigned long> const& Domain::limits() const { return limits_; }

std::string Domain::str() const {
  std::string text = "[";
  for (unsigned long d = 0; d < dimension_; ++d) {
    if (d) text += ",";
    text += "[" + std::to_string(domain_[d]) + "," + std::to_string(domain_[d] + 1) + "]";
  }
  return text + "]";
}

std::vector<unsigned long>::const_iterator Domain::begin() const { return domain_.begin(); }

std::vector<unsigned long>::const_iterator Domain::end() const { return domain_.end(); }
