#include "batch/bit_kernel.h"

#include <algorithm>
#include <array>
#include <type_traits>
#include <utility>

namespace {

// spread_table<N, S>()[b]: bit i of b (b < 2^N) as bit S * i.
template <unsigned N, unsigned S>
constexpr std::array<std::uint64_t, (1U << N)> spread_table() {
  std::array<std::uint64_t, (1U << N)> table{};
  for (unsigned b = 0; b < (1U << N); ++b)
    for (unsigned i = 0; i < N; ++i)
      if ((b >> i) & 1U) table[b] |= std::uint64_t{1} << (S * i);
  return table;
}
// kSpread[b]: byte i is bit i of b.
constexpr auto kSpread = spread_table<8, 8>();
// kSpread16[b]: bit i of b (b < 16) as bit 16 * i.
constexpr auto kSpread16 = spread_table<4, 16>();

// kBits[b]: the number of bits of b.
constexpr std::array<std::uint8_t, 256> bits_table() {
  std::array<std::uint8_t, 256> table{};
  for (unsigned b = 1; b < 256; ++b) table[b] = static_cast<std::uint8_t>(table[b >> 1] + (b & 1U));
  return table;
}
constexpr std::array<std::uint8_t, 256> kBits = bits_table();

// Within one word: the domains whose coordinate d (d < 6) is 0.
constexpr std::uint64_t kLow[6] = {0x5555555555555555ULL, 0x3333333333333333ULL,
                                   0x0F0F0F0F0F0F0F0FULL, 0x00FF00FF00FF00FFULL,
                                   0x0000FFFF0000FFFFULL, 0x00000000FFFFFFFFULL};

template <unsigned W>
class Kernel : public BitKernel {
  using Set = std::array<std::uint64_t, W>;
  // The most dimensions a set of W words holds.
  static constexpr unsigned kDims = W == 1 ? 6 : W == 2 ? 7 : W == 4 ? 8 : W == 8 ? 9 : 10;
  // The walk's edges per domain: a lane of kLane bits, kPerWord lanes to a
  // word.
  static constexpr unsigned kLane = kDims <= 8 ? 8 : 16;
  static constexpr unsigned kPerWord = 64 / kLane;
  static constexpr unsigned kLaneMask = (1U << kLane) - 1;
  static constexpr unsigned kPerWordMask = (1U << kPerWord) - 1;

 public:
  Kernel(unsigned D, bool boolean, std::vector<unsigned long> const& self_regulating)
      : D_(D), boolean_(boolean), self_regulating_(self_regulating) {
    all_.fill(~std::uint64_t{0});
    if (D < 6) all_[0] = (std::uint64_t{1} << (1U << D)) - 1;
    for (unsigned d = 0; d < D; ++d) {
      for (unsigned k = 0; k < W; ++k)
        high_[d][k] = d < 6 ? ~kLow[d] & all_[k] : ((k >> (d - 6)) & 1U) ? ~std::uint64_t{0} : 0;
    }
  }

  void key(std::uint64_t const* const* up, std::uint64_t const* const* down,
           std::string& key) override {
    unsigned const D = D_;
    Set exits{};
    unsigned cyclic = 0;  // the dimensions with edges both ways
    unsigned const every = (1U << D) - 1;
    for (unsigned d = 0; d < D; ++d) {
      Set& u = up_[d];
      Set& v = down_[d];
      for (unsigned k = 0; k < W; ++k) {
        u[k] = up[d][k];
        v[k] = down[d][k];
        exits[k] |= u[k] | v[k];
      }
      if (!boolean_) {
        // Two domains that exit into each other across the face get no edge.
        Set const back = lower(v, d), forth = raise(u, d);
        for (unsigned k = 0; k < W; ++k) {
          u[k] &= ~back[k];
          v[k] &= ~forth[k];
        }
      }
      if (!empty(u) && !empty(v)) cyclic |= 1U << d;
    }
    Set& fixed = fixed_;
    for (unsigned k = 0; k < W; ++k) fixed[k] = all_[k] & ~exits[k];
    append(key, fixed);

    // The domains that can lie on a cycle: trimmed until each has a way in
    // and a way out through the dimensions with edges both ways.
    count_ = 0;
    Set rest = exits;
    // (Without the edges of mutual pairs a cycle turns in two dimensions at
    // least: across one face alone it could only go back.)
    if (cyclic == 0 || (!boolean_ && (cyclic & (cyclic - 1)) == 0)) rest = Set{};
    trim(rest, cyclic);
    // Strong components of what remains: the domains that reach v and that v
    // reaches.  What v reaches is found in every dimension, as the key needs
    // it; a cycle through v stays within what remains and moves only in the
    // dimensions with edges both ways.
    // Past a few strong components, one search of the whole graph that
    // finds them all with what they reach costs less than closures.
    bool searched = false;  // (every_component() fills the tables below)
    while (!empty(rest)) {
      if (count_ == kFewComponents) {
        every_component();
        searched = true;
        break;
      }
      Set start{};
      unsigned v = 0;
      for (unsigned k = 0; k < W; ++k)
        if (rest[k] != 0) {
          start[k] = rest[k] & (~rest[k] + 1);
          v = (k << 6) + static_cast<unsigned>(__builtin_ctzll(rest[k]));
          break;
        }
      Set const reached = closure<true>(start, every);
      Set const component = closure<false>(start, and_(reached, rest), cyclic);
      for (unsigned k = 0; k < W; ++k) rest[k] &= ~component[k];
      trim(rest, cyclic);
      if (single(component)) continue;
      first_[count_] = v;
      reached_[count_] = reached;
      sets_[count_++] = component;
    }
    // (A cyclic Morse set holds two domains at least, so that count_ stays
    // within the tables.)
    if (!searched) few_components();
    append(key, static_cast<std::uint64_t>(count_));
    for (unsigned i = 0; i < count_; ++i) {
      Set const& reached = reached_[i];
      std::uint64_t const* const others = &others_[i * rows_];
      std::uint64_t const all = all_bits_[i], any = any_bits_[i];
      Set points;
      for (unsigned k = 0; k < W; ++k) points[k] = reached[k] & fixed[k];
      append(key, all | (any << 16));
      key.append(reinterpret_cast<char const*>(others), rows_ * sizeof(std::uint64_t));
      append(key, points);
    }
    if (!boolean_)
      for (std::size_t f = 0; f < self_regulating_.size(); ++f) {
        unsigned long const i = self_regulating_[f];
        Set const back = lower(down_original(down, i), static_cast<unsigned>(i));
        Set& faces = faces_[f];
        for (unsigned k = 0; k < W; ++k) faces[k] = up[i][k] & back[k];
        append(key, faces);
        if (!empty(faces)) wall_joins(up, down, static_cast<unsigned>(i), faces, joins_[f], key);
      }
  }

  void threshold_groups(std::vector<std::array<std::uint64_t, 3>>& groups) const override {
    unsigned const D = D_;
    groups.clear();
    if (boolean_) return;
    for (std::size_t f = 0; f < self_regulating_.size(); ++f) {
      unsigned const i = static_cast<unsigned>(self_regulating_[f]);
      Set rest = faces_[f];
      while (!empty(rest)) {
        // The faces joined to the lowest one left by the flow on the wall.
        Set group{};
        for (unsigned k = 0; k < W; ++k)
          if (rest[k] != 0) {
            group[k] = rest[k] & (~rest[k] + 1);
            break;
          }
        for (bool grown = true; grown;) {
          grown = false;
          for (unsigned d = 0; d < D; ++d) {
            if (d == i) continue;
            Set const& joined = joins_[f][d];
            Set const up = raise(and_(group, joined), d), down = and_(lower(group, d), joined);
            for (unsigned k = 0; k < W; ++k) {
              std::uint64_t const fresh = (up[k] | down[k]) & rest[k] & ~group[k];
              group[k] |= fresh;
              grown = grown || fresh != 0;
            }
          }
        }
        std::uint64_t all = 0, any = 0;
        for (unsigned d = 0; d < D; ++d) {
          std::uint64_t low = 0, high = 0;
          for (unsigned k = 0; k < W; ++k) {
            high |= group[k] & high_[d][k];
            low |= group[k] & ~high_[d][k];
          }
          all |= std::uint64_t{low == 0} << d;
          any |= std::uint64_t{high != 0} << d;
        }
        groups.push_back({i, all, any});
        for (unsigned k = 0; k < W; ++k) rest[k] &= ~group[k];
      }
    }
  }

  // The walk visits roots in ascending order; from a domain it goes on to
  // the neighbours of its transition list (lower ones from the highest
  // dimension down, upper ones from the lowest up) last listed first.
  void walk(std::uint8_t const* classes, std::vector<std::uint16_t>& met) override {
    met.assign(met_.begin(), met_.begin() + meet(classes));
  }

  std::size_t morse_sets() const override { return count_ + size(fixed_); }

  void numbering(std::vector<std::uint16_t>& ids) override {
    ids.clear();
    // Cyclic Morse sets by what they reach, most first (one that reaches
    // another reaches more), then the fixed points.
    for (unsigned j = 0; j < count_; ++j) ids.push_back(static_cast<std::uint16_t>(j));
    std::vector<unsigned>& sizes = sizes_;
    sizes.resize(count_);
    for (unsigned j = 0; j < count_; ++j) sizes[j] = size(reached_[j]);
    std::stable_sort(ids.begin(), ids.end(),
                     [&](std::uint16_t a, std::uint16_t b) { return sizes[a] > sizes[b]; });
    for (unsigned k = 0; k < W; ++k)
      for (std::uint64_t b = fixed_[k]; b != 0; b &= b - 1)
        ids.push_back(static_cast<std::uint16_t>(0x8000U + (k << 6) + __builtin_ctzll(b)));
  }

  void reach_rows(std::uint16_t const* ids, std::size_t n, std::size_t words,
                  std::uint64_t* rows) override {
    // The place in ids of each cyclic Morse set and fixed point.
    for (std::size_t y = 0; y < n; ++y) {
      unsigned const j = ids[y];
      if (j >= 0x8000U)
        point_place_[j - 0x8000U] = static_cast<std::uint16_t>(y);
      else
        cyclic_place_[j] = static_cast<std::uint16_t>(y);
    }
    for (std::size_t x = 0; x < n; ++x) {
      unsigned const i = ids[x];
      if (i >= 0x8000U) continue;
      std::uint64_t* const row = rows + x * words;
      auto const mark = [row](unsigned y) { row[y >> 6] |= std::uint64_t{1} << (y & 63); };
      for (unsigned k = 0; k < rows_; ++k)
        for (std::uint64_t b = others_[i * rows_ + k]; b != 0; b &= b - 1)
          mark(cyclic_place_[(k << 6) + static_cast<unsigned>(__builtin_ctzll(b))]);
      for (unsigned k = 0; k < W; ++k)
        for (std::uint64_t b = reached_[i][k] & fixed_[k]; b != 0; b &= b - 1)
          mark(point_place_[(k << 6) + static_cast<unsigned>(__builtin_ctzll(b))]);
    }
  }

  void bounds(unsigned x, std::uint64_t& all, std::uint64_t& any) const override {
    if (x >= 0x8000U) {
      all = any = x - 0x8000U;
    } else {
      all = all_bits_[x];
      any = any_bits_[x];
    }
  }

  void domains(unsigned x, std::uint64_t* set) const override {
    if (x >= 0x8000U) {
      std::fill(set, set + W, 0);
      set[(x - 0x8000U) >> 6] = std::uint64_t{1} << ((x - 0x8000U) & 63);
    } else {
      std::copy(sets_[x].begin(), sets_[x].end(), set);
    }
  }

  void reached(unsigned x, std::uint64_t* set) const override {
    if (x >= 0x8000U)
      domains(x, set);
    else
      std::copy(reached_[x].begin(), reached_[x].end(), set);
  }

  void dead_ends(std::uint64_t* set) const override {
    Set leaving{};
    for (unsigned d = 0; d < D_; ++d)
      for (unsigned k = 0; k < W; ++k) leaving[k] |= up_[d][k] | down_[d][k];
    for (unsigned k = 0; k < W; ++k) set[k] = all_[k] & ~fixed_[k] & ~leaving[k];
  }

  void reaching(std::uint64_t* set) const override {
    Set start;
    std::copy(set, set + W, start.begin());
    Set const reached = closure<false>(start, (1U << D_) - 1);
    std::copy(reached.begin(), reached.end(), set);
  }

  void inevitable(std::uint64_t* set) const override {
    inevitable_over(set, std::make_integer_sequence<unsigned, kDims>{});
  }

 private:
  // Whether Morse set x of the last key reaches Morse set y (x != y).
  bool reaches(unsigned x, unsigned y) const {
    if (x >= 0x8000U) return false;
    return y >= 0x8000U ? test(reached_[x], y - 0x8000U) : other(x, y);
  }
  // Whether cyclic Morse set i reaches cyclic Morse set j (i != j).
  bool other(unsigned i, unsigned j) const {
    return ((others_[i * rows_ + (j >> 6)] >> (j & 63)) & 1U) != 0;
  }

  // Fills met_ with what walk appends; returns how many.
  unsigned meet(std::uint8_t const* classes) {
    unsigned const D = D_;
    // Meeting all but one of the Morse sets sought (of each class) tells
    // their order: the last one would be met last.  left: the meetings
    // still needed; remaining: per class, its members not met yet.
    Set members{};
    unsigned total = 0, left = 0;
    std::array<std::uint8_t, 64> remaining{};  // (classes come with 64 Morse sets at most)
    if (!classes) {
      members = fixed_;
      total = size(fixed_);
    }
    for (unsigned j = 0; j < count_; ++j)
      if (!classes || classes[j] != kNoClass) {
        for (unsigned k = 0; k < W; ++k) members[k] |= sets_[j][k];
        ++total;
        if (classes && ++remaining[classes[j]] == 2) ++left;
      }
    if (!classes && total != 0) left = total - 1;
    // Only domains that reach a Morse set sought matter: the others lead to
    // none of them, so leaving them out keeps the order in which the walk
    // meets those sets.  open: the domains that matter, not visited yet
    // (every domain reaches some Morse set).
    Set open = classes ? closure<false>(members, (1U << D) - 1) : all_;
    // The cyclic Morse set of each of its domains.
    for (unsigned j = 0; j < count_; ++j)
      for (unsigned k = 0; k < W; ++k)
        for (std::uint64_t b = sets_[j][k]; b != 0; b &= b - 1)
          owner_[(k << 6) + static_cast<unsigned>(__builtin_ctzll(b))] =
              static_cast<std::uint16_t>(j);
    Lanes adjacent;
    edge_lanes(adjacent);
    unsigned n = 0;  // met_[0 .. n-1]: the Morse sets in the order met
    // Per domain, each of its edges is pushed at most once, each root once
    // (and one slot above the top is written).
    std::array<std::uint16_t, ((kDims + 1) << kDims) + 1> pending;
    while (left != 0 && !empty(open)) {  // (open holds what is left)
      unsigned root = 0;
      while (open[root >> 6] == 0) root += 64;
      root += static_cast<unsigned>(__builtin_ctzll(open[root >> 6]));
      unsigned top = 0;
      pending[top++] = static_cast<std::uint16_t>(root);
      while (top != 0 && left != 0) {
        unsigned const v = pending[--top];
        std::uint64_t const bit = std::uint64_t{1} << (v & 63);
        unsigned const word = v >> 6;
        if (!(open[word] & bit)) continue;
        open[word] &= ~bit;
        if (members[word] & bit) {
          // (members keeps the Morse sets not met yet)
          if (fixed_[word] & bit) {
            members[word] &= ~bit;
            met_[n++] = static_cast<std::uint16_t>(0x8000U + v);
            --left;
          } else {
            unsigned const j = owner_[v];
            for (unsigned k = 0; k < W; ++k) members[k] &= ~sets_[j][k];
            met_[n++] = static_cast<std::uint16_t>(j);
            if (!classes || --remaining[classes[j]] == 1) --left;
          }
        }
        // Lower neighbours across the dimensions where v is 1, highest
        // first, then upper ones across those where it is 0, lowest first
        // (pushed without branches: which ones count is hard to guess).
        unsigned const edges = lane(adjacent, v);
        for (unsigned b = edges & v; b != 0;) {
          unsigned const d = 31U - static_cast<unsigned>(__builtin_clz(b));
          b ^= 1U << d;
          unsigned const w = v ^ (1U << d);
          pending[top] = static_cast<std::uint16_t>(w);
          top += static_cast<unsigned>((open[w >> 6] >> (w & 63)) & 1U);
        }
        for (unsigned b = edges & ~v; b != 0; b &= b - 1) {
          unsigned const w = v ^ (1U << __builtin_ctz(b));
          pending[top] = static_cast<std::uint16_t>(w);
          top += static_cast<unsigned>((open[w >> 6] >> (w & 63)) & 1U);
        }
      }
    }
    // The Morse sets sought and not met, last.
    for (unsigned k = 0; k < W; ++k)
      for (std::uint64_t b = members[k] & fixed_[k]; b != 0; b &= b - 1)
        met_[n++] = static_cast<std::uint16_t>(0x8000U + (k << 6) + __builtin_ctzll(b));
    for (unsigned j = 0; j < count_; ++j)
      if (test(members, first_[j])) met_[n++] = static_cast<std::uint16_t>(j);
    if (classes) {
      // Per class, its Morse sets in the order met (a stable sort by class).
      for (unsigned i = 1; i < n; ++i) {
        std::uint16_t const x = met_[i];
        unsigned j = i;
        for (; j > 0 && classes[x] < classes[met_[j - 1]]; --j) met_[j] = met_[j - 1];
        met_[j] = x;
      }
    } else {
      // The numbering: x before y when x reaches y, or neither reaches the
      // other and y was met first.  Parameters that differ only in the order
      // of meeting Morse sets that reach one another get the same extension.
      std::reverse(met_.begin(), met_.begin() + n);
      for (unsigned i = 1; i < n; ++i) {
        std::uint16_t const x = met_[i];
        unsigned j = i;
        for (; j > 0 && reaches(x, met_[j - 1]); --j) met_[j] = met_[j - 1];
        met_[j] = x;
      }
    }
    return n;
  }

  // Per domain (a lane of kLane bits, kPerWord to a word) the dimensions
  // along which it has an edge: down where its coordinate is 1, up where it
  // is 0.
  using Lanes = std::array<std::uint64_t, ((1U << kDims) + kPerWord - 1) / kPerWord>;
  void edge_lanes(Lanes& adjacent) const {
    unsigned const N = 1U << D_;
    adjacent.fill(0);
    for (unsigned d = 0; d < D_; ++d)
      for (unsigned k = 0; k < W; ++k) {
        std::uint64_t const edges =
            ((down_[d][k] & high_[d][k]) | (up_[d][k] & ~high_[d][k])) & all_[k];
        for (unsigned g = 0; g < kLane && k * 64 + g * kPerWord < N; ++g) {
          unsigned const lanes = static_cast<unsigned>(edges >> (g * kPerWord)) & kPerWordMask;
          adjacent[k * kLane + g] |= (kLane == 8 ? kSpread[lanes] : kSpread16[lanes]) << d;
        }
      }
  }
  static unsigned lane(Lanes const& adjacent, unsigned v) {
    return static_cast<unsigned>(adjacent[v / kPerWord] >> ((v % kPerWord) * kLane)) & kLaneMask;
  }

  // Which cyclic Morse sets each reaches (others_, rows_ words each) and the
  // AND and OR of its domains, from the sets found by closures.
  void few_components() {
    rows_ = 1;  // (count_ <= kFewComponents <= 64)
    for (unsigned i = 0; i < count_; ++i) {
      Set const& reached = reached_[i];
      // What reaches one domain of a strong component reaches all of it.
      std::uint64_t others = 0;
      for (unsigned j = 0; j < count_; ++j)
        others |= static_cast<std::uint64_t>(test(reached, first_[j])) << j;
      others_[i] = others & ~(std::uint64_t{1} << i);
      std::uint64_t all = 0, any = 0;
      for (unsigned d = 0; d < D_; ++d) {
        bool some_low = false, some_high = false;
        for (unsigned k = 0; k < W; ++k) {
          some_high = some_high || (sets_[i][k] & high_[d][k]) != 0;
          some_low = some_low || (sets_[i][k] & ~high_[d][k]) != 0;
        }
        all |= std::uint64_t{!some_low} << d;
        any |= std::uint64_t{some_high} << d;
      }
      all_bits_[i] = all;
      any_bits_[i] = any;
    }
  }

  // Every strong component of two domains or more into sets_, with what it
  // reaches (reached_, and the cyclic ones in others_), its lowest domain
  // (first_) and the AND and OR of its domains, by one depth-first search
  // of the whole graph (Tarjan's).  The search completes the strong
  // components in reverse topological order, so that what one reaches is
  // its own domains and what its edges out lead to.
  void every_component() {
    unsigned const N = 1U << D_;
    Lanes adjacent;
    edge_lanes(adjacent);
    std::fill(number_.begin(), number_.begin() + N, std::uint16_t{0});  // 0: not met yet
    unsigned next = 1, stacked = 0, depth = 0, components = 0, cyclic = 0, finished = 0;
    for (unsigned root = 0; root < N; ++root) {
      if (number_[root] != 0) continue;
      auto const open = [&](unsigned v) {
        number_[v] = low_[v] = static_cast<std::uint16_t>(next++);
        stack_[stacked++] = static_cast<std::uint16_t>(v);
        on_[v] = true;
        frames_[depth++] = {static_cast<std::uint16_t>(v),
                            static_cast<std::uint16_t>(lane(adjacent, v))};
      };
      open(root);
      while (depth != 0) {
        Frame& frame = frames_[depth - 1];
        unsigned const v = frame.domain;
        if (frame.edges != 0) {
          unsigned const w = v ^ (1U << __builtin_ctz(frame.edges));
          frame.edges = static_cast<std::uint16_t>(frame.edges & (frame.edges - 1));
          if (number_[w] == 0)
            open(w);
          else if (on_[w])
            low_[v] = std::min(low_[v], number_[w]);
          continue;
        }
        --depth;
        if (depth != 0) {
          unsigned const u = frames_[depth - 1].domain;
          low_[u] = std::min(low_[u], low_[v]);
        }
        if (low_[v] != number_[v]) continue;
        // The strong component of v: what the stack holds from v up.
        unsigned const c = components++;
        unsigned bottom = stacked;
        while (stack_[--bottom] != v) {
        }
        unsigned lowest = N;
        start_[c] = static_cast<std::uint16_t>(finished);
        for (unsigned p = bottom; p < stacked; ++p) {
          unsigned const y = stack_[p];
          on_[y] = false;
          component_[y] = static_cast<std::uint16_t>(c);
          finished_[finished++] = static_cast<std::uint16_t>(y);
          lowest = std::min(lowest, y);
        }
        if (stacked - bottom >= 2)
          lowest_[cyclic++] = {static_cast<std::uint16_t>(lowest), static_cast<std::uint16_t>(c)};
        stacked = bottom;
      }
    }
    start_[components] = static_cast<std::uint16_t>(finished);
    // The cyclic ones numbered in the order of their lowest domains, which
    // the graph alone fixes.
    count_ = cyclic;
    rows_ = (count_ + 63) / 64;
    std::sort(lowest_.begin(), lowest_.begin() + cyclic);
    std::fill(rank_.begin(), rank_.begin() + components, kNone);
    for (unsigned j = 0; j < cyclic; ++j) rank_[lowest_[j][1]] = static_cast<std::uint16_t>(j);
    // What each reaches, in the order completed.
    for (unsigned c = 0; c < components; ++c) {
      Set members{}, reach{};
      std::array<std::uint64_t, kRows> cyclic_reach{};
      std::uint64_t all = ~std::uint64_t{0}, any = 0;
      unsigned last = c;  // (edges into one strong component come in runs)
      for (unsigned p = start_[c]; p < start_[c + 1]; ++p) {
        unsigned const y = finished_[p];
        members[y >> 6] |= std::uint64_t{1} << (y & 63);
        all &= y;
        any |= y;
        for (unsigned b = lane(adjacent, y); b != 0; b &= b - 1) {
          unsigned const z = component_[y ^ (1U << __builtin_ctz(b))];
          if (z == c || z == last) continue;
          last = z;
          for (unsigned k = 0; k < W; ++k) reach[k] |= reach_[z][k];
          for (unsigned k = 0; k < rows_; ++k) cyclic_reach[k] |= cyclic_reach_[z][k];
        }
      }
      for (unsigned k = 0; k < W; ++k) reach[k] |= members[k];
      reach_[c] = reach;
      unsigned const j = rank_[c];
      if (j != kNone) {
        sets_[j] = members;
        reached_[j] = reach;
        first_[j] = lowest_[j][0];
        all_bits_[j] = all;
        any_bits_[j] = any;
        std::copy(cyclic_reach.begin(), cyclic_reach.begin() + rows_, &others_[j * rows_]);
        cyclic_reach[j >> 6] |= std::uint64_t{1} << (j & 63);
      }
      cyclic_reach_[c] = cyclic_reach;
    }
  }

  // Drops from rest, until none is left, the domains without an edge from
  // or to another domain of rest in the dimensions of mask.
  void trim(Set& rest, unsigned mask) const {
    trim_over(rest, mask, std::make_integer_sequence<unsigned, kDims>{});
  }
  template <unsigned... d>
  void trim_over(Set& rest, unsigned mask, std::integer_sequence<unsigned, d...>) const {
    for (bool changed = !empty(rest); changed;) {
      Set out{}, in{};
      auto const visit = [&](auto dimension) {
        constexpr unsigned e = decltype(dimension)::value;
        if (!((mask >> e) & 1U)) return;
        Set const above = lower_at<e>(rest), below = raise_at<e>(rest);
        Set const rising = raise_at<e>(and_(rest, up_[e]));
        Set const falling = lower_at<e>(and_(rest, down_[e]));
        for (unsigned k = 0; k < W; ++k) {
          out[k] |= (up_[e][k] & above[k]) | (down_[e][k] & below[k]);
          in[k] |= rising[k] | falling[k];
        }
      };
      (visit(std::integral_constant<unsigned, d>{}), ...);
      changed = false;
      for (unsigned k = 0; k < W; ++k) {
        std::uint64_t const kept = rest[k] & out[k] & in[k];
        changed = changed || kept != rest[k];
        rest[k] = kept;
      }
    }
  }

  // The least set holding set and every domain with an edge out whose
  // edges all lead into it.
  template <unsigned... d>
  void inevitable_over(std::uint64_t* set, std::integer_sequence<unsigned, d...>) const {
    Set sure, leaving{};
    std::copy(set, set + W, sure.begin());
    unsigned const D = D_;
    auto const edges = [&](auto dimension) {
      constexpr unsigned e = decltype(dimension)::value;
      if (e >= D) return;
      for (unsigned k = 0; k < W; ++k) leaving[k] |= up_[e][k] | down_[e][k];
    };
    (edges(std::integral_constant<unsigned, d>{}), ...);
    for (bool changed = true; changed;) {
      Set escape{}, outside;
      for (unsigned k = 0; k < W; ++k) outside[k] = all_[k] & ~sure[k];
      // The domains with an edge into what is not sure yet.
      auto const visit = [&](auto dimension) {
        constexpr unsigned e = decltype(dimension)::value;
        if (e >= D) return;
        Set const above = lower_at<e>(outside), below = raise_at<e>(outside);
        for (unsigned k = 0; k < W; ++k)
          escape[k] |= (up_[e][k] & above[k]) | (down_[e][k] & below[k]);
      };
      (visit(std::integral_constant<unsigned, d>{}), ...);
      changed = false;
      for (unsigned k = 0; k < W; ++k) {
        std::uint64_t const fresh = leaving[k] & ~escape[k] & ~sure[k];
        sure[k] |= fresh;
        changed = changed || fresh != 0;
      }
    }
    std::copy(sure.begin(), sure.end(), set);
  }

  static bool test(Set const& s, unsigned x) { return (s[x >> 6] >> (x & 63)) & 1U; }
  static bool empty(Set const& s) {
    std::uint64_t any = 0;
    for (unsigned k = 0; k < W; ++k) any |= s[k];
    return any == 0;
  }
  // Whether s holds one domain at most.
  static bool single(Set const& s) {
    unsigned words = 0;
    std::uint64_t more = 0;
    for (unsigned k = 0; k < W; ++k) {
      words += s[k] != 0;
      more |= s[k] & (s[k] - 1);
    }
    return words <= 1 && more == 0;
  }
  static unsigned size(Set const& s) {
    unsigned n = 0;
    for (unsigned k = 0; k < W; ++k) n += static_cast<unsigned>(__builtin_popcountll(s[k]));
    return n;
  }
  static Set and_(Set const& a, Set const& b) {
    Set r;
    for (unsigned k = 0; k < W; ++k) r[k] = a[k] & b[k];
    return r;
  }
  static Set down_original(std::uint64_t const* const* down, unsigned long i) {
    Set r;
    for (unsigned k = 0; k < W; ++k) r[k] = down[i][k];
    return r;
  }
  // The domains of s with coordinate d = 0, moved one step up in d.
  static Set raise(Set const& s, unsigned d) {
    Set r{};
    if (d < 6) {
      for (unsigned k = 0; k < W; ++k) r[k] = (s[k] & kLow[d]) << (1U << d);
    } else {
      unsigned const step = 1U << (d - 6);
      for (unsigned k = 0; k < W; ++k)
        if (k & step) r[k] = s[k - step];
    }
    return r;
  }
  // The domains of s with coordinate d = 1, moved one step down in d.
  static Set lower(Set const& s, unsigned d) {
    Set r{};
    if (d < 6) {
      for (unsigned k = 0; k < W; ++k) r[k] = (s[k] & ~kLow[d]) >> (1U << d);
    } else {
      unsigned const step = 1U << (d - 6);
      for (unsigned k = 0; k < W; ++k)
        if (!(k & step) && k + step < W) r[k] = s[k + step];  // (always inside: step < W)
    }
    return r;
  }
  // The flow on the wall of node i: per other node j, the faces x (lower
  // domains, x_j = 0) joined to the face x + 2^j, both in faces, because one
  // of the four domains beside the two faces leaves across j's threshold
  // (towards the other face), into joins[j]; each appended to the key.
  void wall_joins(std::uint64_t const* const* up, std::uint64_t const* const* down, unsigned i,
                  Set const& faces, std::array<Set, kMaxDimension>& joins, std::string& key) const {
    for (unsigned j = 0; j < D_; ++j) {
      if (j == i) continue;
      Set across;
      for (unsigned k = 0; k < W; ++k) across[k] = up[j][k] | down[j][k];
      Set const beside = lower(across, i);  // faces whose upper domain leaves across j
      Set moving;
      for (unsigned k = 0; k < W; ++k) moving[k] = (across[k] | beside[k]) & faces[k];
      Set const partner = lower(faces, j), moved = lower(moving, j);
      Set& joined = joins[j];
      for (unsigned k = 0; k < W; ++k) joined[k] = faces[k] & partner[k] & (moving[k] | moved[k]);
      append(key, joined);
    }
  }

  static void append(std::string& key, std::uint64_t word) {
    key.append(reinterpret_cast<char const*>(&word), sizeof word);
  }
  static void append(std::string& key, Set const& s) {
    key.append(reinterpret_cast<char const*>(s.data()), sizeof(Set));
  }

  // The domains of s with coordinate d = 0 moved one step up in d (raise),
  // and those with coordinate d = 1 one step down (lower), for a d known
  // when compiling.
  template <unsigned d>
  static Set raise_at(Set const& s) {
    Set r{};
    if constexpr (d < 6) {
      for (unsigned k = 0; k < W; ++k) r[k] = (s[k] & kLow[d]) << (1U << d);
    } else {
      constexpr unsigned step = 1U << (d - 6);
      for (unsigned k = step; k < W; ++k)
        if (k & step) r[k] = s[k - step];
    }
    return r;
  }
  template <unsigned d>
  static Set lower_at(Set const& s) {
    Set r{};
    if constexpr (d < 6) {
      for (unsigned k = 0; k < W; ++k) r[k] = (s[k] & ~kLow[d]) >> (1U << d);
    } else {
      constexpr unsigned step = 1U << (d - 6);
      for (unsigned k = 0; k + step < W; ++k)
        if (!(k & step)) r[k] = s[k + step];
    }
    return r;
  }

  // One move of seen along dimension d (forward or backward) within
  // within; whether it grew.
  template <bool forward, bool bounded, unsigned d>
  bool move(Set& seen, Set const& within) const {
    Set next;
    if constexpr (forward) {
      Set const rising = raise_at<d>(and_(seen, up_[d]));
      Set const falling = lower_at<d>(and_(seen, down_[d]));
      for (unsigned k = 0; k < W; ++k) next[k] = rising[k] | falling[k];
    } else {
      Set const above = lower_at<d>(seen), below = raise_at<d>(seen);
      for (unsigned k = 0; k < W; ++k) next[k] = (up_[d][k] & above[k]) | (down_[d][k] & below[k]);
    }
    std::uint64_t grown = 0;
    for (unsigned k = 0; k < W; ++k) {
      std::uint64_t const fresh = next[k] & (bounded ? within[k] : ~std::uint64_t{0}) & ~seen[k];
      seen[k] |= fresh;
      grown |= fresh;
    }
    return grown != 0;
  }

  template <bool forward, bool bounded, unsigned... d>
  Set closure_over(Set const& start, Set const& within, unsigned mask,
                   std::integer_sequence<unsigned, d...>) const {
    // Moves along every dimension of mask in turn, so that a path through
    // several dimensions is followed in one round.  One move along a
    // dimension saturates it (a step back crosses the same face), so the
    // closure is complete once every dimension has been moved along in a row
    // without growth, the one that grew last included.
    Set seen = start;
    unsigned const dims = kBits[mask & 0xFFU] + kBits[mask >> 8];  // (mask < 2^16)
    if (dims == 0) return seen;
    unsigned clean = 0;
    auto const visit = [&](auto dimension) {
      constexpr unsigned e = decltype(dimension)::value;
      if (!((mask >> e) & 1U)) return false;
      clean = move<forward, bounded, e>(seen, within) ? 1 : clean + 1;
      return clean >= dims;
    };
    while (!(visit(std::integral_constant<unsigned, d>{}) || ...)) {
    }
    return seen;
  }

  // The domains of within reachable from start (forward) or reaching start
  // (backward), moving in the dimensions of mask.
  template <bool forward>
  Set closure(Set const& start, Set const& within, unsigned mask) const {
    return closure_over<forward, true>(start, within, mask,
                                       std::make_integer_sequence<unsigned, kDims>{});
  }
  // The same within every domain (moves never leave the grid).
  template <bool forward>
  Set closure(Set const& start, unsigned mask) const {
    return closure_over<forward, false>(start, start, mask,
                                        std::make_integer_sequence<unsigned, kDims>{});
  }

  unsigned D_;
  bool boolean_;
  std::vector<unsigned long> self_regulating_;
  Set all_{}, fixed_{};
  std::array<Set, kMaxDimension> faces_{};  // per self-regulating node
  // Per self-regulating node and other node j, the faces joined across j.
  std::array<std::array<Set, kMaxDimension>, kMaxDimension> joins_{};
  std::array<Set, kMaxDimension> high_{}, up_{}, down_{};
  // Per cyclic Morse set (at most half the domains): its domains, what it
  // reaches, which cyclic Morse sets it reaches (rows_ words each), the AND
  // and OR of its domains, and its lowest domain.
  static constexpr unsigned kMostCyclic = (1U << kDims) / 2;
  std::vector<Set> sets_ = std::vector<Set>(kMostCyclic), reached_ = sets_;
  std::vector<std::uint64_t> others_ =
      std::vector<std::uint64_t>(kMostCyclic * ((kMostCyclic + 63) / 64));
  std::array<std::uint64_t, kMostCyclic> all_bits_{}, any_bits_{};
  std::array<unsigned, kMostCyclic> first_{};
  unsigned count_ = 0, rows_ = 0;
  // Per domain: the cyclic Morse set that holds it (filled by the walk).
  std::array<std::uint16_t, (1U << kDims)> owner_{};
  // The places that reach_rows() was given: per fixed point (by domain) and
  // per cyclic Morse set.
  std::array<std::uint16_t, (1U << kDims)> point_place_{};
  std::array<std::uint16_t, kMostCyclic> cyclic_place_{};
  std::array<std::uint16_t, (1U << kDims)> met_{};  // (Morse sets are disjoint)
  std::vector<unsigned> sizes_;
  // The search of every_component(): per domain its number in the order
  // met, the least number it reaches back to, whether it is on the stack,
  // its strong component; per strong component what it reaches; the stack
  // and the path of the search (a domain and the edges left to follow).
  static constexpr unsigned kFewComponents = 32;
  struct Frame {
    std::uint16_t domain, edges;
  };
  std::array<std::uint16_t, (1U << kDims)> number_{}, low_{}, stack_{}, component_{};
  std::array<bool, (1U << kDims)> on_{};
  std::array<Frame, (1U << kDims)> frames_{};
  std::vector<Set> reach_ = std::vector<Set>(1U << kDims);
  // Per strong component, the cyclic ones it reaches (kRows words).
  static constexpr unsigned kRows = (kMostCyclic + 63) / 64;
  std::vector<std::array<std::uint64_t, kRows>> cyclic_reach_ =
      std::vector<std::array<std::uint64_t, kRows>>(1U << kDims);
  // The domains of the strong components in the order completed (those of
  // component c from start_[c] on); per cyclic one its lowest domain and
  // component, and per component its cyclic number (or kNone).
  static constexpr std::uint16_t kNone = 0xFFFF;
  std::array<std::uint16_t, (1U << kDims)> finished_{}, rank_{};
  std::array<std::uint16_t, (1U << kDims) + 1> start_{};
  std::array<std::array<std::uint16_t, 2>, kMostCyclic> lowest_{};
};

}  // namespace

std::unique_ptr<BitKernel> BitKernel::make(unsigned D, bool boolean,
                                           std::vector<unsigned long> const& self_regulating) {
  switch (words(D)) {
    case 1:
      return std::make_unique<Kernel<1>>(D, boolean, self_regulating);
    case 2:
      return std::make_unique<Kernel<2>>(D, boolean, self_regulating);
    case 4:
      return std::make_unique<Kernel<4>>(D, boolean, self_regulating);
    case 8:
      return std::make_unique<Kernel<8>>(D, boolean, self_regulating);
    default:
      return std::make_unique<Kernel<16>>(D, boolean, self_regulating);
  }
}
