/*
 * Counts, for every Morse set of the kernel's last key, the domains in its weak and strict basins,
 * and packs the resulting records into bytes. The kernel supplies the numbering, the reachability
 * rows and the dead ends; sets of domains are bitsets of W words that kernel.reaching closes
 * backwards along the flow. Weak basins are computed first, because the strict ones are what is
 * left after taking away the weak basins of attractors out of reach and the domains that can run
 * into a foreign dead end.
 */
#include "batch/basins.h"

#include <algorithm>
#include <cstring>

namespace {

// The bits of a word (inline: without a popcount instruction the builtin
// is a library call).
std::uint32_t bits(std::uint64_t w) {
  // Adds neighbouring fields in parallel: pairs, then nibbles, then bytes, and the product sums
  // the eight bytes into the top one. For 1011 the first step gives the pairs 01 and 10, that is 1
  // + 2 = 3.
  w -= (w >> 1) & 0x5555555555555555ULL;
  w = (w & 0x3333333333333333ULL) + ((w >> 2) & 0x3333333333333333ULL);
  w = (w + (w >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
  return static_cast<std::uint32_t>((w * 0x0101010101010101ULL) >> 56);
}

std::uint32_t popcount(std::uint64_t const* set, unsigned words) {
  std::uint32_t n = 0;
  for (unsigned k = 0; k < words; ++k) n += bits(set[k]);
  return n;
}

}  // namespace

std::string basin_record_bytes(std::vector<BasinRecord> const& records) {
  static_assert(sizeof(BasinRecord) == 20, "five uint32 per record");
  std::string bytes(20 * records.size(), '\0');
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  // The records have no padding and a little-endian host already holds them in the output form, so
  // one copy does; the loop below builds the same bytes elsewhere.
  if (!records.empty()) std::memcpy(&bytes[0], records.data(), bytes.size());
  return bytes;
#endif
  for (std::size_t i = 0; i < records.size(); ++i) {
    BasinRecord const& r = records[i];
    std::uint32_t const words[5] = {r.all, r.any, r.minimal, r.weak, r.strict};
    for (int w = 0; w < 5; ++w)
      for (int b = 0; b < 4; ++b)
        bytes[20 * i + 4 * w + b] = static_cast<char>((words[w] >> (8 * b)) & 0xFF);
  }
  return bytes;
}

// The kernel must still hold the key in question. D must stay below 32, since the number of
// domains, 2**D, is kept in a uint32.
std::size_t BasinWork::run(BitKernel& kernel, unsigned D, std::vector<BasinRecord>& records) {
  unsigned const W = BitKernel::words(D);
  kernel.numbering(ids_);
  std::size_t const n = ids_.size(), row = (n + 63) / 64;
  all_.resize(n);
  any_.resize(n);
  rows_.assign(n * row, 0);
  minimal_.assign(n, true);
  kernel.reach_rows(ids_.data(), n, row, rows_.data());
  std::size_t attractors = 0;
  for (std::size_t x = 0; x < n; ++x) {
    kernel.bounds(ids_[x], all_[x], any_[x]);
    std::uint64_t const* const r = rows_.data() + x * row;
    // A set is an attractor when its row is all zero, so this relies on rows that leave out a
    // set's own bit.
    for (std::size_t k = 0; k < row; ++k) minimal_[x] = minimal_[x] && r[k] == 0;
    attractors += minimal_[x];
  }
  // The domains where the flow stops without a fixed point (what no
  // attractor reaches; a Morse set above one may).
  dead_.resize(W);
  kernel.dead_ends(dead_.data());
  bool const any_dead = std::any_of(dead_.begin(), dead_.end(), [](std::uint64_t w) { return w; });
  weak_.assign(n * W, 0);
  std::uint32_t const everywhere = std::uint32_t{1} << D;
  bool const sole = attractors == 1 && !any_dead;
  // Without dead ends every domain reaches an attractor: those that reach
  // none of the others reach the last one, whose closure starts from them
  // too (fewer rounds to the same set).
  std::size_t last = n;
  if (!any_dead && attractors > 1)
    for (std::size_t x = 0; x < n; ++x)
      if (minimal_[x]) last = x;
  for (std::size_t x = 0; x < n; ++x) {
    // The skipped attractor's weak_ row stays zero when `sole` holds, so its size must come from
    // `everywhere`. The row of `last` is filled later, as it needs the finished rows of the other
    // attractors.
    if ((sole && minimal_[x]) || x == last) continue;  // (sole: every domain)
    kernel.domains(ids_[x], weak_.data() + x * W);
    kernel.reaching(weak_.data() + x * W);
  }
  if (last < n) {
    std::uint64_t* const seed = weak_.data() + last * W;
    kernel.domains(ids_[last], seed);
    // Masks the bits that stand for no domain, which ~others would otherwise set: D = 3 has 8
    // domains and gives 0xFF. From D = 6 on, words are full, and the shift by 64 is avoided.
    std::uint64_t const top = D < 6 ? (std::uint64_t{1} << (1U << D)) - 1 : ~std::uint64_t{0};
    for (unsigned k = 0; k < W; ++k) {
      std::uint64_t others = 0;
      for (std::size_t y = 0; y < n; ++y)
        if (minimal_[y] && y != last) others |= weak_[y * W + k];
      seed[k] |= top & ~others;
    }
    kernel.reaching(seed);
  }
  auto const record = [&](std::size_t x, std::uint32_t weak, std::uint32_t strict) {
    records.push_back({static_cast<std::uint32_t>(all_[x]), static_cast<std::uint32_t>(any_[x]),
                       static_cast<std::uint32_t>(minimal_[x]), weak, strict});
  };
  if (sole) {
    for (std::size_t x = 0; x < n; ++x) {
      std::uint32_t const weak = minimal_[x] ? everywhere : popcount(weak_.data() + x * W, W);
      record(x, weak, weak);
    }
    return n;
  }
  exclude_.resize(W);
  ends_.resize(W);
  from_.resize(W);
  // stuck_ becomes the domains that can reach some dead end, while dead_ keeps the dead ends
  // themselves for the test per Morse set below.
  stuck_ = dead_;
  if (any_dead) kernel.reaching(stuck_.data());
  for (std::size_t x = 0; x < n; ++x) {
    std::fill(exclude_.begin(), exclude_.end(), 0);
    std::uint64_t const* const r = rows_.data() + x * row;
    // Bit y of row x says that x reaches y; y = 70 is bit 6 of word 1. Attractors that x reaches
    // do not count against its strict basin, nor does x itself.
    for (std::size_t y = 0; y < n; ++y)
      if (y != x && minimal_[y] && !((r[y >> 6] >> (y & 63)) & 1U))
        for (unsigned k = 0; k < W; ++k) exclude_[k] |= weak_[y * W + k];
    // An attractor reaches no dead end, so all of stuck_ counts against it and no closure is
    // needed. Another Morse set may reach some of them, so only the dead ends outside from_ are
    // closed backwards, once per set.
    if (any_dead && minimal_[x]) {
      for (unsigned k = 0; k < W; ++k) exclude_[k] |= stuck_[k];
    } else if (any_dead) {
      kernel.reached(ids_[x], from_.data());
      for (unsigned k = 0; k < W; ++k) ends_[k] = dead_[k] & ~from_[k];
      kernel.reaching(ends_.data());
      for (unsigned k = 0; k < W; ++k) exclude_[k] |= ends_[k];
    }
    std::uint32_t strict = 0;
    for (unsigned k = 0; k < W; ++k) strict += bits(weak_[x * W + k] & ~exclude_[k]);
    record(x, popcount(weak_.data() + x * W, W), strict);
  }
  return n;
}
