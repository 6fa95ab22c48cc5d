// Hashing of numbers and pairs for the library's hash tables, and the table of
// hexadecimal digits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

namespace kvl {

// Spreads the bits of a 64-bit value over the whole word (the finalizer of
// splitmix64), so that numbers close together land far apart.
inline std::uint64_t mix64(std::uint64_t x) {
  x ^= x >> 30;
  x *= 0xBF58476D1CE4E5B9ULL;
  x ^= x >> 27;
  x *= 0x94D049BB133111EBULL;
  return x ^ (x >> 31);
}

// Hash of an unsigned number or of a pair (of pairs ...) of them.
struct PairHash {
  std::size_t operator()(std::uint64_t x) const { return static_cast<std::size_t>(mix64(x)); }
  template <class A, class B>
  std::size_t operator()(std::pair<A, B> const& p) const {
    return static_cast<std::size_t>(
        mix64((*this)(p.first) * 0x9E3779B97F4A7C15ULL + (*this)(p.second)));
  }
};

// Upper-case hexadecimal digits by value; hex_digit gives either case.
inline constexpr char kHexDigits[] = "0123456789ABCDEF";

inline char hex_digit(unsigned value, bool lower_case = false) {
  // The letters differ from their lower-case forms in bit 0x20 alone, which
  // the digits 0-9 already have.
  return lower_case ? static_cast<char>(kHexDigits[value & 15] | 0x20) : kHexDigits[value & 15];
}

}  // namespace kvl
