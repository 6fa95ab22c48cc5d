#include "batch/bit_attractors.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "common/checks.h"

namespace {

// Within one word: the domains whose coordinate d (d < 6) is 0.
constexpr std::uint64_t kLow[6] = {0x5555555555555555ULL, 0x3333333333333333ULL,
                                   0x0F0F0F0F0F0F0F0FULL, 0x00FF00FF00FF00FFULL,
                                   0x0000FFFF0000FFFFULL, 0x00000000FFFFFFFFULL};

// Bit x of the result is bit x ^ 2^d of word (d < 6): each domain's
// neighbour across dimension d.
inline std::uint64_t across(std::uint64_t word, unsigned d) {
  unsigned const s = 1U << d;
  return ((word & kLow[d]) << s) | ((word & ~kLow[d]) >> s);
}

constexpr unsigned kMaxNodes = 32;
constexpr unsigned kMaxInputs = 30;

std::size_t words_of(unsigned D) { return D <= 6 ? 1 : std::size_t{1} << (D - 6); }

unsigned high_inputs(NodeRule const& rule) {
  return static_cast<unsigned>(
      std::count_if(rule.inputs.begin(), rule.inputs.end(), [](unsigned s) { return s >= 6; }));
}

// The sets the engine works on (fixed points, live, candidates, forward,
// backward, pending, each a word per 64 domains), its work list and the
// lists of words the closures touch.
constexpr std::uint64_t kBytesPerWord = 6 * 8 + 3 * 4;

enum class Walk { kForward, kBackward, kFaces };

class Engine {
 public:
  Engine(std::vector<NodeRule> const& rules, bool boolean, std::uint64_t memory_limit)
      : D_(static_cast<unsigned>(rules.size())), N_(words_of(D_)), boolean_(boolean) {
    valid_ = D_ < 6 ? (std::uint64_t{1} << (1U << D_)) - 1 : ~std::uint64_t{0};
    build_tables(rules);
    for (unsigned i = 0; i < D_; ++i)
      self_.push_back(std::find(rules[i].inputs.begin(), rules[i].inputs.end(), i) !=
                      rules[i].inputs.end());
    fp_.assign(N_, 0);
    live_.assign(N_, 0);
    cand_.assign(N_, 0);
    fwd_.assign(N_, 0);
    back_.assign(N_, 0);
    pending_.assign(N_, 0);
    queue_.reserve(1024);
    std::uint64_t used = bit_attractor_memory(D_, rules);
    exits_.resize(D_);
    for (unsigned d = 0; d < D_; ++d) {
      if (used + 8 * N_ > memory_limit) break;
      used += 8 * N_;
      exits_[d].resize(N_);
      for (std::size_t w = 0; w < N_; ++w) exits_[d][w] = edges_of(d, w);
      ++cached_;
    }
  }

  BitAttractors run(std::size_t max_listed) {
    BitAttractors result;
    result.cached = cached_;
    find_fixed_points_and_live();
    for (std::size_t w = 0; w < N_; ++w)
      for (std::uint64_t b = fp_[w]; b != 0; b &= b - 1) {
        if (result.fixed_points.size() < max_listed)
          result.fixed_points.push_back((std::uint64_t{w} << 6) +
                                        static_cast<unsigned>(__builtin_ctzll(b)));
        ++result.fixed_point_count;
      }
    // Everything that reaches a fixed point lies in no other attractor.
    cand_ = live_;
    clear(back_, back_touched_);
    for (std::size_t w = 0; w < N_; ++w)
      if (fp_[w] != 0) add(back_, back_touched_, w, fp_[w]);
    closure<Walk::kBackward>(back_, back_touched_, cand_);
    for (std::uint32_t w : back_touched_) cand_[w] &= ~back_[w];

    std::vector<std::pair<std::uint64_t, AttractorSet>> found;
    std::size_t cursor = 0;
    std::uint64_t pivot = 0;
    bool have_pivot = false;
    for (;;) {
      if (!have_pivot) {
        while (cursor < N_ && cand_[cursor] == 0) ++cursor;
        if (cursor == N_) break;
        pivot = (std::uint64_t{cursor} << 6) + lowest(cand_[cursor]);
      }
      have_pivot = false;
      std::size_t const pw = pivot >> 6;
      std::uint64_t const pb = std::uint64_t{1} << (pivot & 63);
      clear(fwd_, fwd_touched_);
      add(fwd_, fwd_touched_, pw, pb);
      closure<Walk::kForward>(fwd_, fwd_touched_, live_);
      bool terminal = true;
      for (std::uint32_t w : fwd_touched_)
        if ((fwd_[w] & ~cand_[w]) != 0) {
          terminal = false;
          break;
        }
      if (terminal) {
        clear(back_, back_touched_);
        add(back_, back_touched_, pw, pb);
        closure<Walk::kBackward>(back_, back_touched_, fwd_);
        for (std::uint32_t w : fwd_touched_)
          if (back_[w] != fwd_[w]) {
            terminal = false;
            break;
          }
      }
      clear(back_, back_touched_);
      if (terminal) {
        AttractorSet set;
        set.all = ~std::uint64_t{0};
        std::uint64_t first = ~std::uint64_t{0};
        for (std::uint32_t w : fwd_touched_) {
          accumulate(w, fwd_[w], set);
          first = std::min(first, (std::uint64_t{w} << 6) + lowest(fwd_[w]));
          add(back_, back_touched_, w, fwd_[w]);
        }
        found.emplace_back(first, set);
      } else {
        add(back_, back_touched_, pw, pb);
      }
      closure<Walk::kBackward>(back_, back_touched_, cand_);
      for (std::uint32_t w : back_touched_) cand_[w] &= ~back_[w];
      if (!terminal)
        for (std::uint32_t w : fwd_touched_)
          if ((fwd_[w] & cand_[w]) != 0) {
            pivot = (std::uint64_t{w} << 6) + lowest(fwd_[w] & cand_[w]);
            have_pivot = true;
            break;
          }
    }
    // Each set by its lowest domain.
    std::sort(found.begin(), found.end(),
              [](auto const& a, auto const& b) { return a.first < b.first; });
    result.cyclic_count = found.size();
    for (std::size_t i = 0; i < found.size() && i < max_listed; ++i)
      result.cyclic.push_back(found[i].second);
    if (!boolean_) threshold_states(result, max_listed);
    return result;
  }

 private:
  static unsigned lowest(std::uint64_t word) {
    return static_cast<unsigned>(__builtin_ctzll(word));
  }

  void build_tables(std::vector<NodeRule> const& rules) {
    tables_.resize(D_);
    positions_.resize(D_);
    for (unsigned d = 0; d < D_; ++d) {
      NodeRule const& rule = rules[d];
      unsigned const k = static_cast<unsigned>(rule.inputs.size());
      std::vector<unsigned> high;  // input numbers t of the inputs at dimension >= 6
      std::uint64_t low_index[64] = {};
      for (unsigned t = 0; t < k; ++t) {
        unsigned const s = rule.inputs[t];
        if (s >= 6) {
          high.push_back(t);
          positions_[d].push_back(s - 6);
        } else {
          for (unsigned b = 0; b < 64; ++b)
            if ((b >> s) & 1U) low_index[b] |= std::uint64_t{1} << t;
        }
      }
      std::vector<std::uint64_t>& table = tables_[d];
      table.assign(std::size_t{1} << high.size(), 0);
      for (std::size_t h = 0; h < table.size(); ++h) {
        std::uint64_t c = 0;
        for (std::size_t j = 0; j < high.size(); ++j)
          if ((h >> j) & 1U) c |= std::uint64_t{1} << high[j];
        std::uint64_t word = 0;
        for (unsigned b = 0; b < 64; ++b) {
          std::uint64_t const index = c | low_index[b];
          word |= ((rule.table[index >> 6] >> (index & 63)) & 1U) << b;
        }
        table[h] = word;
      }
    }
  }

  // Where node d's target is 1, in word w.
  std::uint64_t target(unsigned d, std::size_t w) const {
    std::vector<unsigned> const& positions = positions_[d];
    std::size_t h = 0;
    for (std::size_t j = 0; j < positions.size(); ++j) h |= ((w >> positions[j]) & 1U) << j;
    return tables_[d][h];
  }

  // The domains of word w whose flow leaves through the threshold of d.
  std::uint64_t raw_exits(unsigned d, std::size_t w) const {
    std::uint64_t const high = d < 6 ? ~kLow[d] : ((w >> (d - 6)) & 1U) ? ~std::uint64_t{0} : 0;
    return (target(d, w) ^ high) & valid_;
  }

  // The exits of word w through d that are edges.
  std::uint64_t edges_of(unsigned d, std::size_t w) const {
    std::uint64_t const exits = raw_exits(d, w);
    if (boolean_) return exits;
    std::uint64_t const back =
        d < 6 ? across(exits, d) : raw_exits(d, w ^ (std::size_t{1} << (d - 6)));
    return exits & ~back;
  }

  std::uint64_t edges(unsigned d, std::size_t w) const {
    return d < cached_ ? exits_[d][w] : edges_of(d, w);
  }

  void find_fixed_points_and_live() {
    bool dead_ends = false;
    for (std::size_t w = 0; w < N_; ++w) {
      std::uint64_t exits = 0, moves = 0;
      for (unsigned d = 0; d < D_; ++d) {
        exits |= raw_exits(d, w);
        moves |= edges(d, w);
      }
      fp_[w] = valid_ & ~exits;
      // Domains with exits but no edge: the flow is held at a wall.
      live_[w] = valid_ & ~(exits & ~moves);
      dead_ends = dead_ends || (exits & ~moves) != 0;
    }
    if (!dead_ends) return;
    // Drop the domains from which every path ends at a wall: live_ holds
    // the complement of what is known to be dead.
    // (pending_ marks the words waiting in the work list.)
    queue_.clear();
    auto const push = [this](std::size_t w) {
      if (pending_[w] != 0) return;
      pending_[w] = 1;
      queue_.push_back(static_cast<std::uint32_t>(w));
    };
    for (std::size_t w = 0; w < N_; ++w)
      if ((valid_ & ~live_[w]) != 0) push(w);
    while (!queue_.empty()) {
      std::size_t const w = queue_.back();
      queue_.pop_back();
      pending_[w] = 0;
      if (settle_dead(w)) push(w);
      for (unsigned d = 6; d < D_; ++d) {
        std::size_t const u = w ^ (std::size_t{1} << (d - 6));
        if (settle_dead(u)) push(u);
      }
    }
  }

  // Marks dead the domains of word u all of whose successors are dead; true
  // when there were any.
  bool settle_dead(std::size_t u) {
    bool changed = false;
    for (;;) {
      std::uint64_t all_dead = live_[u] & ~fp_[u];
      for (unsigned d = 0; d < D_ && all_dead != 0; ++d) {
        std::uint64_t const dead =
            d < 6 ? ~across(live_[u], d) : ~live_[u ^ (std::size_t{1} << (d - 6))];
        all_dead &= ~edges(d, u) | dead;
      }
      if (all_dead == 0) return changed;
      live_[u] &= ~all_dead;
      changed = true;
    }
  }

  void clear(std::vector<std::uint64_t>& set, std::vector<std::uint32_t>& touched) {
    for (std::uint32_t w : touched) set[w] = 0;
    touched.clear();
  }

  // Adds bits (not yet in set) to word w of set, as work for the closure.
  void add(std::vector<std::uint64_t>& set, std::vector<std::uint32_t>& touched, std::size_t w,
           std::uint64_t bits) {
    if (set[w] == 0) touched.push_back(static_cast<std::uint32_t>(w));
    set[w] |= bits;
    if (pending_[w] == 0 && !sweeping_) queue_.push_back(static_cast<std::uint32_t>(w));
    pending_[w] |= bits;
    swept_again_ = swept_again_ || w < cursor_;
  }

  // A work list longer than this (a share of all words) is drained by
  // passes over the words in ascending order instead, which read the sets
  // as streams rather than at random.
  static constexpr std::size_t kDense = 64;

  // Grows set (its pending bits the seeds) by what the seeds reach forward,
  // or what reaches them, or the faces joined to them, within `within`.
  template <Walk mode>
  void closure(std::vector<std::uint64_t>& set, std::vector<std::uint32_t>& touched,
               std::vector<std::uint64_t> const& within) {
    while (!queue_.empty()) {
      if (queue_.size() > N_ / kDense && N_ >= 4 * kDense) {
        // Every queued word has its pending bits: sweep them all.
        queue_.clear();
        sweeping_ = true;
        for (bool again = true; again;) {
          swept_again_ = false;
          for (cursor_ = 0; cursor_ < N_; ++cursor_)
            if (pending_[cursor_] != 0) expand<mode>(set, touched, within, cursor_);
          again = swept_again_;
        }
        sweeping_ = false;
        cursor_ = 0;
        return;
      }
      std::size_t const w = queue_.back();
      queue_.pop_back();
      expand<mode>(set, touched, within, w);
    }
  }

  // Takes the pending bits of word w through every dimension.
  template <Walk mode>
  void expand(std::vector<std::uint64_t>& set, std::vector<std::uint32_t>& touched,
              std::vector<std::uint64_t> const& within, std::size_t w) {
    unsigned const low_dims = D_ < 6 ? D_ : 6;
    std::uint64_t frontier = pending_[w];
    pending_[w] = 0;
    std::uint64_t fresh = frontier;
    std::uint64_t low[6];
    for (unsigned d = 0; d < low_dims; ++d) low[d] = step_word(mode, d, w);
    while (frontier != 0) {
      std::uint64_t next = 0;
      for (unsigned d = 0; d < low_dims; ++d)
        next |=
            mode == Walk::kBackward ? across(frontier, d) & low[d] : across(frontier & low[d], d);
      next &= within[w] & ~set[w];
      set[w] |= next;
      fresh |= next;
      frontier = next;
    }
    for (unsigned d = 6; d < D_; ++d) {
      std::size_t const v = w ^ (std::size_t{1} << (d - 6));
      std::uint64_t moved =
          mode == Walk::kBackward ? fresh & step_word(mode, d, v) : fresh & step_word(mode, d, w);
      moved &= within[v] & ~set[v];
      if (moved != 0) add(set, touched, v, moved);
    }
  }

  // The domains of word w that step across dimension d in a walk.
  std::uint64_t step_word(Walk mode, unsigned d, std::size_t w) const {
    if (mode == Walk::kFaces) return d == face_node_ ? 0 : joined_faces(d, w);
    return edges(d, w);
  }

  // The faces of word w (across the threshold of face_node_) that the flow
  // on the wall joins to their neighbour across d: one of the four domains
  // beside the two faces leaves across the threshold of d.
  std::uint64_t joined_faces(unsigned d, std::size_t w) const {
    std::uint64_t const beside = beside_exits(d, w);
    return beside | (d < 6 ? across(beside, d) : beside_exits(d, w ^ (std::size_t{1} << (d - 6))));
  }

  // The domains of word w of which the domain itself or its neighbour across
  // the threshold of face_node_ leaves across the threshold of d.
  std::uint64_t beside_exits(unsigned d, std::size_t w) const {
    unsigned const i = face_node_;
    std::uint64_t const exits = raw_exits(d, w);
    return exits | (i < 6 ? across(exits, i) : raw_exits(d, w ^ (std::size_t{1} << (i - 6))));
  }

  void accumulate(std::size_t w, std::uint64_t bits, AttractorSet& set) const {
    std::uint64_t all = (std::uint64_t{w} << 6) | 63U, any = std::uint64_t{w} << 6;
    for (unsigned d = 0; d < 6 && d < D_; ++d) {
      if ((bits & kLow[d]) != 0) all &= ~(std::uint64_t{1} << d);
      if ((bits & ~kLow[d]) != 0) any |= std::uint64_t{1} << d;
    }
    if (D_ < 6) all &= (std::uint64_t{1} << D_) - 1;
    set.all &= all;
    set.any |= any;
    set.size += static_cast<std::uint64_t>(__builtin_popcountll(bits));
  }

  // The walls: per node that regulates itself, the faces where the lower
  // domain exits up and the upper one down, in groups that the flow on the
  // wall joins (joined_faces).
  void threshold_states(BitAttractors& result, std::size_t max_listed) {
    std::vector<std::uint64_t>& faces = cand_;
    for (unsigned i = 0; i < D_; ++i) {
      if (!self_regulating(i)) continue;
      face_node_ = i;
      for (std::size_t w = 0; w < N_; ++w) {
        std::uint64_t const low = i < 6 ? kLow[i] : ((w >> (i - 6)) & 1U) ? 0 : ~std::uint64_t{0};
        std::uint64_t const exits = raw_exits(i, w);
        std::uint64_t const back =
            i < 6 ? across(exits, i) : raw_exits(i, w ^ (std::size_t{1} << (i - 6)));
        faces[w] = exits & back & low;
      }
      for (std::size_t w = 0; w < N_; ++w) {
        while (faces[w] != 0) {
          clear(back_, back_touched_);
          add(back_, back_touched_, w, faces[w] & (~faces[w] + 1));
          closure<Walk::kFaces>(back_, back_touched_, faces);
          AttractorSet group;
          group.all = ~std::uint64_t{0};
          for (std::uint32_t v : back_touched_) {
            accumulate(v, back_[v], group);
            faces[v] &= ~back_[v];
          }
          if (result.threshold_states.size() < max_listed)
            result.threshold_states.push_back({i, group.all, group.any});
          ++result.threshold_state_count;
        }
      }
    }
    clear(back_, back_touched_);
  }

  bool self_regulating(unsigned i) const { return self_[i]; }

  unsigned D_;
  std::size_t N_;
  bool boolean_;
  std::uint64_t valid_ = 0;
  std::vector<std::vector<std::uint64_t>> tables_;
  std::vector<std::vector<unsigned>> positions_;
  std::vector<std::vector<std::uint64_t>> exits_;
  unsigned cached_ = 0;
  std::vector<bool> self_;
  unsigned face_node_ = 0;
  // While a closure sweeps: the word it is at, and whether a word below it
  // gained pending bits (another pass).
  bool sweeping_ = false, swept_again_ = false;
  std::size_t cursor_ = 0;
  std::vector<std::uint64_t> fp_, live_, cand_, fwd_, back_, pending_;
  std::vector<std::uint32_t> fwd_touched_, back_touched_;
  std::vector<std::uint32_t> queue_;
};

void check_rules(std::vector<NodeRule> const& rules) {
  unsigned const D = static_cast<unsigned>(rules.size());
  if (D == 0 || D > kMaxNodes)
    throw std::invalid_argument("the bit-set engine takes networks of 1 to " +
                                std::to_string(kMaxNodes) + " nodes, not " + std::to_string(D));
  for (unsigned d = 0; d < D; ++d) {
    NodeRule const& rule = rules[d];
    if (rule.inputs.size() > kMaxInputs)
      throw std::invalid_argument("node " + std::to_string(d) + " has more than " +
                                  std::to_string(kMaxInputs) + " inputs");
    for (unsigned s : rule.inputs)
      if (s >= D)
        throw std::invalid_argument("node " + std::to_string(d) + " reads node " +
                                    std::to_string(s) + ", which is not one of the " +
                                    std::to_string(D) + " nodes");
    std::size_t const need = ((std::size_t{1} << rule.inputs.size()) + 63) / 64;
    if (rule.table.size() < need)
      throw std::invalid_argument("the truth table of node " + std::to_string(d) + " has " +
                                  std::to_string(rule.table.size()) + " words, not " +
                                  std::to_string(need));
  }
}

}  // namespace

std::uint64_t bit_attractor_memory(unsigned D, std::vector<NodeRule> const& rules) {
  std::uint64_t bytes = kBytesPerWord * words_of(D);
  for (NodeRule const& rule : rules) bytes += 8 * (std::uint64_t{1} << high_inputs(rule));
  return bytes;
}

BitAttractors bit_attractors(std::vector<NodeRule> const& rules, bool boolean,
                             std::uint64_t memory_limit, std::size_t max_listed) {
  check_rules(rules);
  unsigned const D = static_cast<unsigned>(rules.size());
  std::uint64_t const need = bit_attractor_memory(D, rules);
  if (need > memory_limit)
    throw kvl::memory_error("the attractors of " + std::to_string(D) + " nodes need about " +
                            std::to_string(need) + " bytes, more than the " +
                            std::to_string(memory_limit) + " allowed");
  Engine engine(rules, boolean, memory_limit);
  return engine.run(max_listed);
}
