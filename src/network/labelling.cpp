#include "network/labelling.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/checks.h"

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
    __m128i v =
        (k & 1) ? _mm_unpackhi_epi64(s[k / 2], t[k / 2]) : _mm_unpacklo_epi64(s[k / 2], t[k / 2]);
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
    for (std::uint64_t w = rows[r]; w != 0; w &= w - 1) out[__builtin_ctzll(w)] |= 1UL << r;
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
    fill_words(
        p, [bits](unsigned long c) { return unsigned((bits[c >> 6] >> (c & 63)) & 1U); }, a, b);
  } else if (m == 0) {
    fill_words(p, [](unsigned long) { return 0U; }, a, b);
  } else {
    fill_words(
        p,
        [&lp, m](unsigned long c) {
          unsigned const first = lp.bit(c * m);
          return first | (first & unsigned(lp.bit(c * m + 1))) << 1;
        },
        a, b);
  }
}

}  // namespace

std::vector<unsigned long> domain_labels(Network const& net,
                                         std::vector<LogicParameter> const& logic) {
  unsigned long const D = net.size();
  std::vector<InputPattern> const& patterns = net.input_patterns();
  // The label words come first: a grid too large for memory (more than half
  // of it) fails before any work is done.
  unsigned long const N = 1UL << D;
  kvl::check_memory(
      N, sizeof(unsigned long),
      "Labelling of " + std::to_string(D) + " nodes (" + std::to_string(N) + " domains)");
  std::vector<unsigned long> result(D > 6 ? N : 0);

  // Per node and high sub-combination, the positions of a block above
  // threshold (bin >= 1) and, where a node has two or more thresholds, far
  // above it (bin >= 2).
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
      std::uint64_t const x = d < 6 ? kBlockCoordinate[d] & in_grid
                                    : 0 - static_cast<std::uint64_t>((h >> (d - 6)) & 1);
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
