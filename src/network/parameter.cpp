#include "network/parameter.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>


#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/checks.h"
#include "common/json.h"

namespace {

// Turns a block's label bits, one word per bit (bit x of rows[r] for
// position x, rows beyond row_count zero), into one label word per position:
// bit r of out[x] is bit x of rows[r], for all 64 words of out.
#if defined(__SSE2__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__

// Transposes 16 rows of 64 bits into the 16-bit slot `slot` of 64 words: bit
// r of that slot of out[x] is bit x of rows[r].  The rows are regrouped
// bytewise so that vector k holds byte k of rows 0..15; each movemask then
// reads one position of all 16 rows.
// Slot 0 writes whole words (clearing the other slots).
template <bool Whole>
void transpose16(std::uint64_t const* rows, unsigned long* out, unsigned long slot) {
  __m128i p[8], q[8], s[4], t[4];
  for (int i = 0; i < 8; ++i)
    p[i] = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<__m128i const*>(rows + 2 * i)),
                             _mm_loadl_epi64(reinterpret_cast<__m128i const*>(rows + 2 * i + 1)));
  for (int j = 0; j < 4; ++j) {
    q[2 * j] = _mm_unpacklo_epi16(p[2 * j], p[2 * j + 1]);
    q[2 * j + 1] = _mm_unpackhi_epi16(p[2 * j], p[2 * j + 1]);
  }
  for (int h = 0; h < 2; ++h) {
    __m128i* u = h ? t : s;
    __m128i const* v = q + 4 * h;
    u[0] = _mm_unpacklo_epi32(v[0], v[2]);
    u[1] = _mm_unpackhi_epi32(v[0], v[2]);
    u[2] = _mm_unpacklo_epi32(v[1], v[3]);
    u[3] = _mm_unpackhi_epi32(v[1], v[3]);
  }
  char* base = reinterpret_cast<char*>(out) + 2 * slot;
  for (int k = 0; k < 8; ++k) {
    __m128i v = (k & 1) ? _mm_unpackhi_epi64(s[k / 2], t[k / 2])
                        : _mm_unpacklo_epi64(s[k / 2], t[k / 2]);
    for (int bit = 7; bit >= 0; --bit) {
      unsigned const bits = static_cast<unsigned>(_mm_movemask_epi8(v));
      if (Whole) {
        out[8 * k + bit] = bits;
      } else {
        std::uint16_t const half = static_cast<std::uint16_t>(bits);
        std::memcpy(base + 8 * (8 * k + bit), &half, 2);
      }
      v = _mm_add_epi8(v, v);
    }
  }
}

void transpose_block(std::uint64_t const* rows, unsigned long row_count, unsigned long* out) {
  transpose16<true>(rows, out, 0);
  for (unsigned long g = 1; 16 * g < row_count; ++g) transpose16<false>(rows + 16 * g, out, g);
}

#else

// One step of the 64 x 64 bit transpose: exchanges the upper J bits of each
// J-bit group of word k with the lower J bits of word k + J.
template <unsigned J, std::uint64_t Mask>
inline void transpose_step(unsigned long* a) {
  for (unsigned k0 = 0; k0 < 64; k0 += 2 * J)
    for (unsigned k = k0; k < k0 + J; ++k) {
      std::uint64_t const t = ((a[k] >> J) ^ a[k + J]) & Mask;
      a[k] ^= t << J;
      a[k + J] ^= t;
    }
}

void transpose_block(std::uint64_t const* rows, unsigned long, unsigned long* out) {
  std::copy(rows, rows + 64, out);
  transpose_step<32, 0x00000000FFFFFFFFULL>(out);
  transpose_step<16, 0x0000FFFF0000FFFFULL>(out);
  transpose_step<8, 0x00FF00FF00FF00FFULL>(out);
  transpose_step<4, 0x0F0F0F0F0F0F0F0FULL>(out);
  transpose_step<2, 0x3333333333333333ULL>(out);
  transpose_step<1, 0x5555555555555555ULL>(out);
}

#endif

// Sets bit r of out[x] for every bit x of rows[r], r < count; for grids so
// small that a transposition would cost more.
void scatter(std::uint64_t const* rows, unsigned long count, unsigned long* out) {
  for (unsigned long r = 0; r < count; ++r)
    for (std::uint64_t w = rows[r]; w != 0; w &= w - 1)
      out[__builtin_ctzll(w)] |= 1UL << r;
}

// For one node, per high sub-combination (by rank): the positions of a block
// whose combination c has bin(c) >= 1 (into a) and bin(c) >= 2 (into b).
// level(c) gives the two answers as bits 0 and 1.
template <class Level>
void fill_words(InputPattern const& p, Level level, std::uint64_t* a, std::uint64_t* b) {
  unsigned long ch = 0;
  std::size_t hi = 0;
  do {
    std::uint64_t wa = 0, wb = 0;
    std::uint64_t const* mask = p.low_masks.data();
    unsigned long cl = 0;
    do {
      unsigned const l = level(ch | cl);
      wa |= *mask & (0 - static_cast<std::uint64_t>(l & 1U));
      wb |= *mask & (0 - static_cast<std::uint64_t>(l >> 1));
      ++mask;
      cl = (cl - p.low_bits) & p.low_bits;
    } while (cl != 0);
    a[hi] = wa;
    if (b) b[hi] = wb;
    ++hi;
    ch = (ch - p.high_bits) & p.high_bits;
  } while (ch != 0);
}

void fill_node_words(InputPattern const& p, LogicParameter_ const& lp, std::uint64_t* a,
                     std::uint64_t* b) {
  std::uint64_t const* bits = lp.words();
  unsigned long const m = lp.m_;
  if (m == 1) {
    fill_words(p, [bits](unsigned long c) { return unsigned((bits[c >> 6] >> (c & 63)) & 1U); },
               a, b);
  } else if (m == 0) {
    fill_words(p, [](unsigned long) { return 0U; }, a, b);
  } else {
    fill_words(p,
               [&lp, m](unsigned long c) {
                 unsigned const first = lp.bit(c * m);
                 return first | (first & unsigned(lp.bit(c * m + 1))) << 1;
               },
               a, b);
  }
}

// Bit j of block c of a logic parameter, checked.
bool code_bit(LogicParameter const& lp, unsigned long c, unsigned long j) {
  unsigned long k;
  if (__builtin_add_overflow(c * lp.numOutputs(), j, &k)) k = ~0UL;
  return lp.bit(k);
}

unsigned long output_at(std::vector<unsigned long> const& outs, unsigned long position) {
  if (position >= outs.size())
    throw std::out_of_range("Output position " + std::to_string(position) +
                            " is out of range (" + std::to_string(outs.size()) + " outputs)");
  return outs[position];
}

}  // namespace

Parameter_::Parameter_() = default;

Parameter_::Parameter_(std::vector<LogicParameter> logic, std::vector<OrderParameter> order,
                       Network network)
    : logic_(std::move(logic)), order_(std::move(order)), network_(std::move(network)) {}

Parameter::Parameter() = default;

Parameter::Parameter(Network const& network)
    : Handle<Parameter_>(std::make_shared<Parameter_>(std::vector<LogicParameter>(),
                                                      std::vector<OrderParameter>(), network)) {}

Parameter::Parameter(std::vector<LogicParameter> logic, std::vector<OrderParameter> order,
                     Network const& network)
    : Handle<Parameter_>(
          std::make_shared<Parameter_>(std::move(logic), std::move(order), network)) {}

std::vector<LogicParameter> const& Parameter::logic() const { return body().logic_; }

std::vector<OrderParameter> const& Parameter::order() const { return body().order_; }

Network Parameter::network() const { return body().network_; }

void Parameter::check_counts() const {
  unsigned long const D = body().network_.size();
  auto check = [D](std::size_t count, char const* what) {
    if (count != D)
      throw std::invalid_argument("Parameter has " + std::to_string(count) + " " + what +
                                  " parameters for a network of " + std::to_string(D) +
                                  " nodes");
  };
  check(body().logic_.size(), "logic");
  check(body().order_.size(), "order");
}

void Parameter::check_inputs() const {
  Network const& net = body().network_;
  for (unsigned long d = 0; d < net.size(); ++d)
    if (body().logic_[d].numInputs() != net.inputs(d).size())
      throw std::invalid_argument("Logic parameter of node " + std::to_string(d) + " has " +
                                  std::to_string(body().logic_[d].numInputs()) +
                                  " inputs, the node has " +
                                  std::to_string(net.inputs(d).size()));
}

std::vector<unsigned long> Parameter::labelling() const {
  Network const& net = body().network_;
  unsigned long const D = net.size();
  if (D > 32)
    throw std::invalid_argument("Cannot label a network of " + std::to_string(D) +
                                " nodes: label words hold at most 32 nodes");
  if (body().logic_.size() != D) check_counts();
  check_inputs();
  std::vector<InputPattern> const& patterns = net.input_patterns();
  if (patterns.size() != D)
    throw std::invalid_argument("Cannot label a network that was not completely read");

  // The label words come first: a grid too large for memory (more than half
  // of it) fails before any work is done.
  unsigned long const N = 1UL << D;
  kvl::check_memory(N, sizeof(unsigned long), "Labelling of " + std::to_string(D) + " nodes (" +
                                                    std::to_string(N) + " domains)");
  std::vector<unsigned long> result(D > 6 ? N : 0);

  // Per node and high sub-combination, the positions of a block above
  // threshold (bin >= 1) and, where a node has two or more thresholds, far
  // above it (bin >= 2).
  std::vector<LogicParameter> const& logic = body().logic_;
  unsigned long offset[33];
  offset[0] = 0;
  bool far = false;
  for (unsigned long d = 0; d < D; ++d) {
    offset[d + 1] = offset[d] + (1UL << patterns[d].high_dims.size());
    far = far || logic[d].body().m_ >= 2;
  }
  std::size_t const needed = offset[D] * (far ? 2 : 1);
  std::uint64_t local[128];
  std::unique_ptr<std::uint64_t[]> heap;
  if (needed > 128) heap.reset(new std::uint64_t[needed]);
  std::uint64_t* above = heap ? heap.get() : local;
  std::uint64_t* far_above = far ? above + offset[D] : nullptr;
  for (unsigned long d = 0; d < D; ++d)
    fill_node_words(patterns[d], logic[d].body(), above + offset[d],
                    far ? far_above + offset[d] : nullptr);

  // Label bits of a 64-domain block, one word per bit, bit x for position x:
  // lower face (bit d) when x_d = 1 and not above; upper face (bit D + d)
  // when x_d = 0 and above, or x_d = 1 and far above.
  std::uint64_t rows[64];
  auto block_rows = [&](unsigned long h, std::uint64_t in_grid) {
    for (unsigned long d = 0; d < D; ++d) {
      InputPattern const& p = patterns[d];
      unsigned long rank = 0;
      for (std::size_t k = 0; k < p.high_dims.size(); ++k)
        rank |= ((h >> p.high_dims[k]) & 1UL) << k;
      std::uint64_t const a = above[offset[d] + rank];
      std::uint64_t const b = far ? far_above[offset[d] + rank] : 0;
      std::uint64_t const x =
          d < 6 ? kBlockCoordinate[d] & in_grid : 0 - static_cast<std::uint64_t>((h >> (d - 6)) & 1);
      rows[d] = x & ~a;
      rows[D + d] = (a & ~x) | (b & x);
    }
  };

  unsigned long const rows_used = 2 * D;
  std::fill(rows + rows_used, rows + 64, 0);
  if (D <= 6) {
    block_rows(0, N == 64 ? ~std::uint64_t(0) : (std::uint64_t(1) << N) - 1);
    if (D <= 4) {  // at most 16 domains: scattering the set bits is cheaper
      result.resize(N);
      scatter(rows, rows_used, result.data());
      return result;
    }
    unsigned long words[64];
    transpose_block(rows, rows_used, words);
    return std::vector<unsigned long>(words, words + N);
  }
  unsigned long const blocks = 1UL << (D - 6);
  for (unsigned long h = 0; h < blocks; ++h) {
    block_rows(h, ~std::uint64_t(0));
    transpose_block(rows, rows_used, result.data() + 64 * h);
  }
  return result;
}

unsigned long Parameter::combination(unsigned long d, Domain const& domain) const {
  std::vector<unsigned long> const& ins = body().network_.inputs(d);
  unsigned long c = 0;
  for (std::size_t t = 0; t < ins.size(); ++t)
    if (domain[ins[t]] >= 1) c |= 1UL << t;
  return c;
}

void Parameter::check_domain(Domain const& domain) const {
  unsigned long const D = body().network_.size();
  check_counts();
  check_inputs();
  if (domain.size() < D)
    throw std::out_of_range("Domain has " + std::to_string(domain.size()) +
                            " dimensions, the network " + std::to_string(D) + " nodes");
}

bool Parameter::attracting(Domain const& domain) const {
  Network const& net = body().network_;
  unsigned long const D = net.size();
  if (D == 0) return true;
  check_domain(domain);
  for (unsigned long i = 0; i < D; ++i) {
    unsigned long const c = combination(i, domain);
    LogicParameter const& lp = body().logic_[i];
    unsigned long const x = domain[i];
    unsigned long const thresholds = net.num_thresholds(i);
    if (x >= 1 && x - 1 != thresholds && !code_bit(lp, c, x - 1)) return false;
    if (x + 1 != domain.limits()[i] && x != thresholds && code_bit(lp, c, x)) return false;
  }
  return true;
}

bool Parameter::absorbing(Domain const& domain, long d, long direction) const {
  Network const& net = body().network_;
  unsigned long const D = net.size();
  if (d < 0 || static_cast<unsigned long>(d) >= D)
    throw std::out_of_range("Dimension " + std::to_string(d) + " is out of range (size " +
                            std::to_string(D) + ")");
  check_domain(domain);
  unsigned long const node = static_cast<unsigned long>(d);
  unsigned long const x = domain[node];
  bool const lower = direction == -1;
  if (lower && x == 0) return false;
  unsigned long const j = lower ? x - 1 : x;
  if (j == net.num_thresholds(node)) return false;
  bool const bit = code_bit(body().logic_[node], combination(node, domain), j);
  return lower ? !bit : bit;
}

unsigned long Parameter::regulator(unsigned long variable, unsigned long threshold) const {
  Network const& net = body().network_;
  std::vector<unsigned long> const& outs = net.outputs(variable);
  check_counts();
  if (outs.empty()) return net.size();
  OrderParameter const& p = body().order_[variable];
  if (outs.size() == net.num_thresholds(variable)) return output_at(outs, p(threshold));
  // The position b of the self-regulation matters only when b < threshold,
  // so the search stops there.
  unsigned long const limit = std::min<unsigned long>(threshold, outs.size());
  for (unsigned long b = 0; b < limit; ++b)
    if (output_at(outs, p(b)) == variable) return output_at(outs, p(threshold - 1));
  return output_at(outs, p(threshold));
}

std::string Parameter::stringify() const {
  Network const& net = body().network_;
  check_counts();
  std::string text = "[";
  for (unsigned long i = 0; i < net.size(); ++i) {
    if (i) text += ",";
    text += "[\"" + net.name(i) + "\"," + body().logic_[i].stringify() + "," +
            body().order_[i].stringify() + "]";
  }
  return text + "]";
}

void Parameter::parse(std::string const& text) {
  kvl::json::value const doc = kvl::json::parse(text);
  Parameter_& b = body();
  b.logic_.clear();
  b.order_.clear();
  kvl::json::translate([&] {
    kvl::json::for_each_element(doc, [&](kvl::json::value const& element) {
      b.logic_.emplace_back();
      b.order_.emplace_back();
      b.logic_.back().parse(kvl::json::dump(kvl::json::at(element, 1)));
      b.order_.back().parse(kvl::json::dump(kvl::json::at(element, 2)));
    });
  });
}

std::string Parameter::input_polynomial(unsigned long k, unsigned long i) const {
  Network const& net = body().network_;
  std::vector<std::vector<unsigned long>> const& factors = net.logic(i);
  std::string text = "p" + std::to_string(k) + " = ";
  if (net.inputs(i).empty()) return text + "B[" + net.name(i) + "]";
  bool written = false;
  unsigned long t = 0;
  for (auto const& factor : factors) {
    bool first = true;
    for (unsigned long s : factor) {
      if (t < 64 && ((k >> t) & 1UL)) {
        bool const activating = net.interaction(s, i);
        text += activating ? (first ? "" : " + ") : " - ";
        text += "W[" + net.name(s) + "->" + net.name(i) + "]";
        first = false;
        written = true;
      }
      ++t;
    }
  }
  if (written) text += " + ";
  return text + "b[" + net.name(i) + "]";
}

std::string Parameter::output_threshold(unsigned long j, unsigned long i) const {
  Network const& net = body().network_;
  return "t" + std::to_string(j) + " = T[" + net.name(i) + "->" +
         net.name(output_at(net.outputs(i), j)) + "]";
}

std::string Parameter::partialorders(std::string const& type) const {
  std::string const kind = type.empty() ? "t" : type;
  if (kind != "t" && kind != "T") throw std::runtime_error("Invalid threshold type!");
  check_counts();
  check_inputs();
  Network const& net = body().network_;
  // The text lists every input combination of every node: estimate it first
  // ("p" and up to 10 digits and ", " per combination), so that nodes with
  // very many inputs are refused before any work is done.
  unsigned long bytes = 0;
  for (unsigned long i = 0; i < net.size(); ++i)
    bytes += (1UL << net.inputs(i).size()) * 13 + net.name(i).size() + 64;
  kvl::check_memory(bytes, 1, "partialorders");
  std::string text;
  text.reserve(bytes);
  for (unsigned long i = 0; i < net.size(); ++i) {
    LogicParameter const& lp = body().logic_[i];
    unsigned long const combinations = 1UL << net.inputs(i).size();
    std::string threshold = net.outputs(i).empty()
                                ? "t0 = T[" + net.name(i) + "->]"
                                : output_threshold(body().order_[i](0), i);
    std::size_t const eq = threshold.find('=');
    if (kind == "t") {
      threshold.erase(eq);
      threshold.erase(threshold.find_last_not_of(' ') + 1);
    } else {
      threshold.erase(0, eq + 1);
      threshold.erase(0, threshold.find_first_not_of(' '));
    }
    if (i) text += "\n";
    text += net.name(i) + " : (";
    // Combinations below the threshold, the threshold, those above it.
    bool first = true;
    auto const put = [&](bool above) {
      for (unsigned long c = 0; c < combinations; ++c) {
        if (lp.bit(c) != above) continue;
        text += first ? "p" : ", p";
        first = false;
        text += std::to_string(c);
      }
    };
    put(false);
    text += first ? "" : ", ";
    text += threshold;
    first = false;
    put(true);
    text += ")";
  }
  return text;
}
