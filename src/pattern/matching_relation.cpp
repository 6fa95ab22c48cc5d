/*
 * Renders label words as strings with one character per variable, testing bits i and D+i for the
 * stored dimension D. The dimension is checked before it is stored, so both bits of a variable lie
 * within a 64-bit word.
 */
#include "pattern/matching_relation.h"

#include <stdexcept>

namespace {

// Bit k of a word; bits at 64 and above read as clear.
bool bit(unsigned long word, unsigned long k) { return k < 64 && ((word >> k) & 1UL) != 0; }

}  // namespace

MatchingRelation::MatchingRelation() = default;

MatchingRelation::MatchingRelation(unsigned long dimension) { assign(dimension); }

void MatchingRelation::check_dimension(unsigned long dimension, char const* who) {
  if (dimension > kMaxDimension)
    throw std::invalid_argument(std::string(who) + ": dimension " + std::to_string(dimension) +
                                " is above " + std::to_string(kMaxDimension) +
                                " (a label word holds two bits per variable)");
}

void MatchingRelation::assign(unsigned long dimension) {
  check_dimension(dimension, "MatchingRelation");
  dimension_ = dimension;
}

unsigned long MatchingRelation::dimension() const { return dimension_; }

std::string MatchingRelation::vertex_labelstring(unsigned long label) const {
  unsigned long const D = dimension_;
  std::string out(D, '*');
  for (unsigned long i = 0; i < D; ++i) {
    // Bit i is tested first and wins when both bits are set: with D = 2, label 5 (bits 0 and 2)
    // gives D*.
    if (bit(label, i))
      out[i] = 'D';
    else if (bit(label, D + i))
      out[i] = 'I';
  }
  return out;
}

std::string MatchingRelation::edge_labelstring(unsigned long label) const {
  // The index is 1 for bit i plus 2 for bit D+i: with D = 2, word 6 gives mM.
  static char const symbols[] = {'-', 'M', 'm', '*'};
  unsigned long const D = dimension_;
  std::string out(D, '-');
  for (unsigned long i = 0; i < D; ++i)
    out[i] = symbols[(bit(label, i) ? 1 : 0) + (bit(label, D + i) ? 2 : 0)];
  return out;
}
