// MatchingRelation: the readable strings of label words for D variables.
//
// A vertex label word has bit i set when variable i may decrease and bit D+i
// when it may increase; an edge label word has bit i for a maximum of
// variable i and bit D+i for a minimum.  Both strings have one character per
// variable, variable 0 first.
#pragma once

#include <string>

class MatchingRelation {
 public:
  // The largest number of variables: a label word holds two bits per variable.
  static constexpr unsigned long kMaxDimension = 32;

  MatchingRelation();
  // std::invalid_argument for a dimension above 32.
  explicit MatchingRelation(unsigned long dimension);

  // std::invalid_argument for a dimension above 32 (the relation keeps its old one).
  void assign(unsigned long dimension);
  unsigned long dimension() const;

  // "D" (bit i), else "I" (bit D+i), else "*" per variable.
  std::string vertex_labelstring(unsigned long label) const;
  // "-" (no bit), "M" (bit i), "m" (bit D+i), "*" (both) per variable.
  std::string edge_labelstring(unsigned long label) const;

  // std::invalid_argument unless dimension <= 32; `who` starts the message.
  static void check_dimension(unsigned long dimension, char const* who);

 private:
  unsigned long dimension_ = 0;
};
