/*
 * Decodes a hexadecimal code into packed bits and answers threshold questions from them. The
 * constructor and parse both go through assign, which checks the input, fills a new body and
 * installs it last; the queries then read that body. Bit c * m + j belongs to input combination c
 * and threshold j, so the m bits of one combination lie side by side.
 */
#include "network/logic_parameter.h"

#include <algorithm>
#include <stdexcept>

#include "common/hash.h"
#include "network/text_reader.h"

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

LogicParameter::LogicParameter() = default;

LogicParameter::LogicParameter(unsigned long n, unsigned long m, std::string const& hex) {
  assign(n, m, hex);
}

void LogicParameter::assign(unsigned long n, unsigned long m, std::string const& hex) {
  // Testing n first keeps the shift defined, and comparing m with the shifted limit avoids
  // overflow in m << n. With 32 inputs, m can be at most 1.
  if (n > kMaxInputs || m > (kMaxBits >> n))
    throw std::overflow_error("Logic parameter too large: " + std::to_string(n) + " inputs and " +
                              std::to_string(m) + " outputs");
  for (char c : hex)
    if (hex_value(c) < 0) throw std::invalid_argument("Invalid hex code " + hex);
  auto body = std::make_shared<LogicParameter_>();
  body->hex_ = hex;
  body->n_ = n;
  body->m_ = m;
  unsigned long const total = m << n;
  if (total > 64) body->bits_.assign((total + 63) / 64, 0);
  std::uint64_t* words = body->bits_.empty() ? &body->small_bits_ : body->bits_.data();
  // The last character holds bits 0..3, the one before it bits 4..7, and so on.
  unsigned long const used = std::min<unsigned long>(hex.size(), (total + 3) / 4);
  // A code shorter than the bits needed leaves the upper bits zero, and surplus leading digits are
  // checked but not decoded.
  for (unsigned long i = 0; i < used; ++i) {
    unsigned long const k = 4 * i;
    words[k >> 6] |= static_cast<std::uint64_t>(hex_value(hex[hex.size() - 1 - i])) << (k & 63);
  }
  // Clears what the top digit holds beyond the last bit: with n = 1 and m = 3 there are 6 bits, so
  // "FF" decodes to 0x3F. For a multiple of 64, zero included, there is no partial word to mask.
  if (total % 64 != 0) words[total / 64] &= (std::uint64_t(1) << (total % 64)) - 1;
  install(std::move(body));
}

// Input i is bit i of the combination. Surplus inputs are tolerated while they are false; a true
// one at or past n throws.
bool LogicParameter::operator()(std::vector<bool> const& input, unsigned long j) const {
  LogicParameter_ const& b = body();
  unsigned long c = 0;
  for (std::size_t i = 0; i < input.size(); ++i) {
    if (!input[i]) continue;
    if (i >= b.n_)
      throw std::out_of_range("Logic parameter has " + std::to_string(b.n_) + " inputs, input " +
                              std::to_string(i) + " is out of range");
    c |= 1UL << i;
  }
  if (j >= b.m_)
    throw std::out_of_range("Logic parameter has " + std::to_string(b.m_) + " outputs, output " +
                            std::to_string(j) + " is out of range");
  return b.bit(c * b.m_ + j);
}

// Counts the consecutive ones from threshold 0 upwards, a word at a time. With n = 1, m = 3 and
// code "1F", combination 1 owns bits 3 to 5, of which 3 and 4 are set, so the result is 2.
unsigned long LogicParameter::bin(unsigned long c) const {
  LogicParameter_ const& b = body();
  if (c >= (1UL << b.n_))
    throw std::out_of_range("Combination " + std::to_string(c) + " is out of range for " +
                            std::to_string(b.n_) + " inputs");
  if (b.m_ == 1) return b.bit(c);
  unsigned long const start = c * b.m_;
  unsigned long count = 0;
  std::uint64_t const* words = b.words();
  while (count < b.m_) {
    unsigned long const k = start + count;
    std::uint64_t const rest = ~(words[k >> 6] >> (k & 63));  // zero where a one stands
    unsigned long const run = rest == 0 ? 64 - (k & 63) : __builtin_ctzll(rest);
    count += run;
    // A run that ends inside the word is complete; one that reaches the word's end may continue in
    // the next.
    if (run < 64 - (k & 63)) break;
  }
  // The run can spill into the next combination's bits, so it is capped at m.
  return std::min(count, b.m_);
}

std::string const& LogicParameter::hex() const { return body().hex_; }

unsigned long LogicParameter::numInputs() const { return body().n_; }

unsigned long LogicParameter::numOutputs() const { return body().m_; }

std::string LogicParameter::stringify() const {
  return "[" + std::to_string(body().n_) + "," + std::to_string(body().m_) + ",\"" + body().hex_ +
         "\"]";
}

void LogicParameter::parse(std::string const& text) {
  TextReader reader(text, [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); });
  unsigned long n, m;
  std::string hex;
  reader.read_unsigned(n);
  reader.read_unsigned(m);
  reader.read_word(hex);
  assign(n, m, hex);
}

// Flips one bit of one digit at a time, from the leftmost digit and its highest bit: "A" yields
// "2", "E", "8" and "B".
std::vector<LogicParameter> LogicParameter::adjacencies() const {
  std::string code;
  for (char c : body().hex_)
    if (hex_value(c) >= 0) code += kvl::hex_digit(static_cast<unsigned>(hex_value(c)));
  std::vector<LogicParameter> result;
  result.reserve(4 * code.size());
  for (std::size_t i = 0; i < code.size(); ++i) {
    int const value = hex_value(code[i]);
    for (int bit = 3; bit >= 0; --bit) {
      std::string neighbour = code;
      neighbour[i] = kvl::hex_digit(static_cast<unsigned>(value ^ (1 << bit)));
      result.emplace_back(body().n_, body().m_, neighbour);
    }
  }
  return result;
}

// Compares the code as text, so "F" and "0F" differ even where they decode to the same bits.
bool LogicParameter::operator==(LogicParameter const& other) const {
  return body().hex_ == other.body().hex_ && body().n_ == other.body().n_ &&
         body().m_ == other.body().m_;
}

bool LogicParameter::bit(unsigned long k) const {
  if (k >= num_bits())
    throw std::out_of_range("Logic parameter has " + std::to_string(num_bits()) + " bits, bit " +
                            std::to_string(k) + " is out of range");
  return body().bit(k);
}

unsigned long LogicParameter::num_bits() const { return body().m_ << body().n_; }
