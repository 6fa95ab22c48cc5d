/*
 * Converts between a permutation and its lexicographic index by way of factorial digits (the
 * Lehmer code). The constructor from (m, k) decodes an index, while assign and parse start from a
 * list and meet in assign_list, which computes the index. Both directions build a complete body
 * with the list, its inverse, the index and the size, and only then install it, so an exception on
 * the way leaves the handle as it was.
 */
#include "network/order_parameter.h"

#include <algorithm>
#include <stdexcept>

#include "network/text_reader.h"

namespace {

// 20! is the largest factorial below 2^64.
constexpr unsigned long kLargestFactorialArgument = 20;

void check_size(unsigned long m) {
  if (m > OrderParameter::kMaxSize)
    throw std::length_error("Order parameter too large: " + std::to_string(m) + " elements");
}

// The value m marks a number that no entry takes. The list {0, 0, 5} gives {1, 3, 3}: position 1
// overwrites position 0, and 5 is out of range and skipped.
std::vector<unsigned long> inverse_of(std::vector<unsigned long> const& perm) {
  unsigned long const m = perm.size();
  std::vector<unsigned long> inverse(m, m);
  for (unsigned long i = 0; i < m; ++i)
    if (perm[i] < m) inverse[perm[i]] = i;
  return inverse;
}

void check_position(unsigned long i, unsigned long m) {
  if (i >= m)
    throw std::out_of_range("Position " + std::to_string(i) +
                            " is out of range for an order parameter of size " + std::to_string(m));
}

}  // namespace

OrderParameter::OrderParameter() = default;

// For m = 4 and k = 3 the digits are 0, 1, 1, least significant first, so the tail starts as {1,
// 1, 0}. Decoding lifts its second entry to give {1, 2, 0}, and adding m - r = 1 gives the
// permutation 0, 2, 3, 1.
OrderParameter::OrderParameter(unsigned long m, unsigned long k) {
  check_size(m);
  // Factorial digits of k, least significant first; at most 21 of them.
  std::vector<unsigned long> digits;
  for (unsigned long i = 1, rest = k;; ++i) {
    digits.push_back(rest % i);
    if (rest < i) break;
    rest /= i;
  }
  // Only the last r positions of the Lehmer code can be non-zero; the
  // positions before them decode to the identity and lift the tail above it.
  unsigned long const r = std::min<unsigned long>(m, digits.size());
  std::vector<unsigned long> tail(r);
  for (unsigned long i = 0; i < r; ++i) tail[r - 1 - i] = digits[i];
  // Works from the back: each digit counts the later entries below it, so later values at or above
  // it move up by one to make room for it.
  for (unsigned long p = r; p-- > 1;)
    for (unsigned long t = p; t < r; ++t)
      if (tail[t] >= tail[p - 1]) ++tail[t];
  auto body = std::make_shared<OrderParameter_>();
  body->permute_.resize(m);
  for (unsigned long i = 0; i < m - r; ++i) body->permute_[i] = i;
  for (unsigned long i = 0; i < r; ++i) body->permute_[m - r + i] = tail[i] + (m - r);
  body->inverse_ = inverse_of(body->permute_);
  body->index_ = k;
  body->size_ = m;
  install(std::move(body));
}

OrderParameter::OrderParameter(std::vector<unsigned long> const& perm) { assign(perm); }

void OrderParameter::assign(std::vector<unsigned long> const& perm) {
  check_size(perm.size());
  std::vector<bool> seen(perm.size(), false);
  for (unsigned long v : perm) {
    // m entries that are all below m and all different must take each value once, so no further
    // check is needed.
    if (v >= perm.size() || seen[v])
      throw std::invalid_argument("Order parameter needs a permutation of 0.." +
                                  std::to_string(perm.size()) + "-1");
    seen[v] = true;
  }
  assign_list(perm);
}

void OrderParameter::assign_list(std::vector<unsigned long> perm) {
  check_size(perm.size());
  unsigned long const m = perm.size();
  // Lehmer digit L[k] = number of later entries below perm[k].  Find the first
  // non-zero digit (perm[k] above the minimum of the later entries).
  unsigned long first = m;
  unsigned long later_min = ~0UL;
  // One backward pass finds the first non-zero digit, so a long list that begins like the identity
  // costs no quadratic work; the digit loop below covers at most 21 positions.
  for (unsigned long k = m; k-- > 0;) {
    if (perm[k] > later_min) first = k;
    later_min = std::min(later_min, perm[k]);
  }
  unsigned long index = 0;
  if (first < m) {
    // The digit at first is at least 1 and has the weight (m - 1 - first)!, so from 21! on the
    // index cannot fit.
    if (m - 1 - first > kLargestFactorialArgument)
      throw std::overflow_error("Order parameter index does not fit in 64 bits");
    unsigned long factorial = 1;
    for (unsigned long k = m - 1;; --k) {
      unsigned long digit = 0;
      for (unsigned long j = k + 1; j < m; ++j) digit += perm[j] < perm[k];
      unsigned long term;
      // Even 20! can overflow here: a digit of 8 gives 8 * 20!, which is above 2^64, and with a
      // digit of 7 the sum can still pass it.
      if (__builtin_mul_overflow(digit, factorial, &term) ||
          __builtin_add_overflow(index, term, &index))
        throw std::overflow_error("Order parameter index does not fit in 64 bits");
      if (k == first) break;
      factorial *= m - k;  // (m - k)! from (m - 1 - k)!; at most 20!
    }
  }
  auto body = std::make_shared<OrderParameter_>();
  // The inverse has to be taken before perm is moved from.
  body->inverse_ = inverse_of(perm);
  body->permute_ = std::move(perm);
  body->index_ = index;
  body->size_ = m;
  install(std::move(body));
}

unsigned long OrderParameter::operator()(unsigned long i) const {
  check_position(i, body().permute_.size());
  return body().permute_[i];
}

unsigned long OrderParameter::inverse(unsigned long i) const {
  check_position(i, body().inverse_.size());
  return body().inverse_[i];
}

std::vector<unsigned long> const& OrderParameter::permutation() const { return body().permute_; }

unsigned long OrderParameter::index() const { return body().index_; }

unsigned long OrderParameter::size() const { return body().size_; }

std::string OrderParameter::stringify() const {
  std::string text = "[";
  for (std::size_t i = 0; i < body().permute_.size(); ++i) {
    if (i) text += ",";
    text += std::to_string(body().permute_[i]);
  }
  return text + "]";
}

void OrderParameter::parse(std::string const& text) {
  TextReader reader(text, [](char c) { return c >= '0' && c <= '9'; });
  std::vector<unsigned long> list;
  for (unsigned long v; reader.read_unsigned(v);) list.push_back(v);
  assign_list(std::move(list));
}

// Returns the m - 1 orders that differ by one swap of neighbouring positions. It throws when the
// index of one of them does not fit: swapping the first two of 22 ascending elements gives 21!.
std::vector<OrderParameter> OrderParameter::adjacencies() const {
  std::vector<OrderParameter> result;
  std::vector<unsigned long> const& perm = body().permute_;
  // Written as i + 1 < size() because size() - 1 would wrap around for an empty list.
  for (std::size_t i = 0; i + 1 < perm.size(); ++i) {
    std::vector<unsigned long> swapped = perm;
    std::swap(swapped[i], swapped[i + 1]);
    result.emplace_back();
    result.back().assign_list(std::move(swapped));
  }
  return result;
}

bool OrderParameter::operator==(OrderParameter const& other) const {
  // Within one size the index determines a permutation. The size is needed too, since the identity
  // has index 0 at each size.
  return body().index_ == other.body().index_ && body().size_ == other.body().size_;
}
