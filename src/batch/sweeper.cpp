#include "batch/sweeper.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <stdexcept>

#include "common/checks.h"
#include "dynamics/domain_graph.h"
#include "graph/annotation.h"
#include "graph/text.h"

namespace {

// A list read in place.
struct Span {
  unsigned long const* first;
  unsigned long const* last;
  unsigned long const* begin() const { return first; }
  unsigned long const* end() const { return last; }
};

// The SHA-256 of a result's digest and facts, as four words.
Sweeper::Digest result_digest(std::string const& digest, std::string const& facts) {
  std::string const hex = sha256_hex(digest + facts);
  Sweeper::Digest key{};
  for (std::size_t w = 0; w < 4; ++w)
    key.words[w] = std::stoull(hex.substr(16 * w, 16), nullptr, 16);
  return key;
}

// The logic resources are read from the sweeper's own directory.
// A message on one line: its line breaks and other control characters
// written as escapes (a path may hold them), a closing line break dropped.
std::string one_line(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  std::string line;
  for (unsigned char c : text) {
    if (c == '\n') {
      line += "\\n";
    } else if (c < 0x20 || c == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
      line += escaped;
    } else {
      line += static_cast<char>(c);
    }
  }
  return line;
}

ParameterGraph read_graph(std::string const& network_spec, std::string const& logic_path) {
  if (logic_path.empty()) return ParameterGraph();
  try {
    return ParameterGraph(Network(network_spec), logic_path);
  } catch (std::invalid_argument const& error) {
    throw std::invalid_argument(one_line(error.what()));
  } catch (std::runtime_error const& error) {
    throw std::runtime_error(one_line(error.what()));
  }
}

}  // namespace

Sweeper::Sweeper(std::string const& network_spec, std::string const& logic_path,
                 std::string const& semantics, std::optional<Codes> const& codes, bool bit_parallel,
                 std::optional<std::vector<std::vector<std::string>>> const& logic)
    : cache_(std::make_shared<Cache>()),
      graph_(read_graph(network_spec, logic ? std::string() : logic_path)),
      network_(logic ? Network(network_spec) : graph_.network()),
      dimension_(network_.size()) {
  if (semantics == "boolean")
    boolean_ = true;
  else if (semantics != "domain")
    throw std::invalid_argument("Sweeper: the semantics is \"domain\" or \"boolean\", not \"" +
                                semantics + "\"");
  if (dimension_ > 32)
    throw std::invalid_argument("Sweeper: networks of more than 32 nodes are not supported");
  for (unsigned long limit : network_.domains())
    if (limit != 2)
      throw std::invalid_argument("Sweeper: every node must have exactly one threshold");
  unsigned long const need = memory_need(dimension_), budget = kvl::memory_budget();
  if (budget != 0 && need > budget)
    throw kvl::memory_error("Sweeper of " + std::to_string(dimension_) + " nodes (" +
                            std::to_string(1UL << dimension_) + " domains) needs about " +
                            std::to_string(need) + " bytes, more than the " +
                            std::to_string(budget) +
                            " bytes this machine can hold (half of its memory)");

  unsigned long const D = dimension_;
  if (logic) {
    logic_ = ExplicitLogic(network_, *logic, "Sweeper");
    explicit_ = true;
  }
  if (codes && codes->size() != D)
    throw std::invalid_argument("Sweeper: codes has " + std::to_string(codes->size()) +
                                " entries for a network of " + std::to_string(D) + " nodes");
  unsigned long place = 1;
  logic_codes_.resize(D);
  for (unsigned long d = 0; d < D; ++d) {
    unsigned long const n = logic ? logic_.logicsize(d) : graph_.logicsize(d);
    logic_places_.push_back(place);
    place *= n;
    std::vector<unsigned long>& admitted = logic_codes_[d];
    if (codes && (*codes)[d]) {
      admitted = *(*codes)[d];
      std::sort(admitted.begin(), admitted.end());
      if (admitted.empty())
        throw std::invalid_argument("Sweeper: no logic code admitted for node " + network_.name(d));
      if (std::adjacent_find(admitted.begin(), admitted.end()) != admitted.end())
        throw std::invalid_argument(
            "Sweeper: logic code " +
            std::to_string(*std::adjacent_find(admitted.begin(), admitted.end())) +
            " admitted twice for node " + network_.name(d));
      if (admitted.back() >= n)
        throw std::invalid_argument("Sweeper: node " + network_.name(d) + " has " +
                                    std::to_string(n) + " logic codes, so no code " +
                                    std::to_string(admitted.back()));
      restricted_ = restricted_ || admitted.size() != n;
    } else {
      admitted.resize(n);
      for (unsigned long c = 0; c < n; ++c) admitted[c] = c;
    }
  }
  for (unsigned long d = 0; d < D; ++d) {
    order_places_.push_back(place);
    order_sizes_.push_back(logic ? 1 : graph_.ordersize(d));
    place *= order_sizes_.back();
  }
  size_ = logic ? logic_.size() : graph_.size();
  if (restricted_) {
    size_ = 1;
    for (unsigned long d = 0; d < D; ++d) size_ *= logic_codes_[d].size() * order_sizes_[d];
  }
  for (unsigned long d = 0; d < D; ++d) {
    auto const& inputs = network_.inputs(d);
    if (std::find(inputs.begin(), inputs.end(), d) != inputs.end()) self_regulating_.push_back(d);
  }
  bool fits = bit_parallel && D >= 1 && D <= BitKernel::kMaxDimension;
  std::size_t table_bytes = 0;
  for (unsigned long d = 0; fits && d < D; ++d) {
    fits = order_sizes_[d] == 1;
    table_bytes += 2 * logic_codes_[d].size() * BitKernel::words(static_cast<unsigned>(D)) *
                   sizeof(std::uint64_t);
  }
  if (fits && table_bytes <= kMaxTableBytes) build_kernel();
}

// Node d's exits depend on its logic code alone: read them off the labelling
// of one parameter per code.
void Sweeper::build_kernel() {
  unsigned long const D = dimension_, N = 1UL << D;
  words_ = BitKernel::words(static_cast<unsigned>(D));
  auto exits = std::make_shared<Exits>();
  std::vector<std::vector<std::uint64_t>>&exits_up_ = exits->up, &exits_down_ = exits->down;
  exits_up_.assign(D, {});
  exits_down_.assign(D, {});
  for (unsigned long d = 0; d < D; ++d) {
    std::size_t const codes = logic_codes_[d].size();
    exits_up_[d].assign(codes * words_, 0);
    exits_down_[d].assign(codes * words_, 0);
    for (std::size_t c = 0; c < codes; ++c) {
      std::vector<unsigned long> const labels = labelling(logic_codes_[d][c] * logic_places_[d]);
      for (unsigned long x = 0; x < N; ++x) {
        std::uint64_t const bit = std::uint64_t{1} << (x & 63);
        if ((labels[x] >> (D + d)) & 1U) exits_up_[d][c * words_ + (x >> 6)] |= bit;
        if ((labels[x] >> d) & 1U) exits_down_[d][c * words_ + (x >> 6)] |= bit;
      }
    }
  }
  exits_ = std::move(exits);
  kernel_ = BitKernel::make(static_cast<unsigned>(D), boolean_, self_regulating_);
  for (Shard& shard : cache_->shards)
    shard.keys.reserve(std::size_t{1} << 8);  // (growing from nothing costs more)
  up_.resize(D);
  down_.resize(D);
  digits_.resize(D);
}

Sweeper::Sweeper(Sweeper const& other, Share)
    : words_(other.words_),
      exits_(other.exits_),
      cache_(other.cache_),
      graph_(other.graph_),
      network_(other.network_),
      logic_(other.logic_),
      explicit_(other.explicit_),
      dimension_(other.dimension_),
      boolean_(other.boolean_),
      logic_codes_(other.logic_codes_),
      order_sizes_(other.order_sizes_),
      logic_places_(other.logic_places_),
      order_places_(other.order_places_),
      restricted_(other.restricted_),
      size_(other.size_),
      self_regulating_(other.self_regulating_) {
  if (other.kernel_) {
    kernel_ = BitKernel::make(static_cast<unsigned>(dimension_), boolean_, self_regulating_);
    up_.resize(dimension_);
    down_.resize(dimension_);
    digits_.resize(dimension_);
  }
}

std::unique_ptr<Sweeper> Sweeper::sibling() const {
  return std::make_unique<Sweeper>(*this, Share{});
}

bool Sweeper::find_key(Entry& entry) const {
  Shard& shard = cache_->shards[std::hash<std::string>{}(key_) % kShards];
  std::shared_lock<std::shared_mutex> lock(shard.mutex);
  auto const at = shard.keys.find(key_);
  if (at == shard.keys.end()) return false;
  entry = at->second;
  return true;
}

bool Sweeper::keep_key(std::string const& key, Entry entry) {
  std::size_t const bytes = key.size() + kKeyOverhead;
  {
    std::lock_guard<std::mutex> lock(cache_->counts);
    if (cache_->key_count >= kMaxKeys || cache_->key_bytes >= kMaxKeyBytes) return false;
    ++cache_->key_count;
    cache_->key_bytes += bytes;
  }
  Shard& shard = cache_->shards[std::hash<std::string>{}(key) % kShards];
  std::unique_lock<std::shared_mutex> lock(shard.mutex);
  if (!shard.keys.emplace(key, std::move(entry)).second) {
    lock.unlock();
    std::lock_guard<std::mutex> counts(cache_->counts);
    --cache_->key_count;
    cache_->key_bytes -= bytes;
  }
  return true;
}

unsigned long Sweeper::memory_per_domain(unsigned long D) {
  // Per domain: its label word, transition list offset and neighbour word (8
  // each), at most D + 1 targets of 8 bytes, the strong components and their
  // scratch (about 64) and the Morse order's words (about 40); up to 10
  // nodes, also the bit-parallel kernel's sets (about 32), its walk's stack
  // (D + 1 entries of 2 bytes) and its tables of the cyclic Morse sets, of
  // which there are up to half as many as domains (their domains and what
  // they reach, 2^D / 8 bytes per domain, and which reach which, 2^D / 32).
  unsigned long const most = std::numeric_limits<unsigned long>::max();
  if (D > (most - 256) / 8) return most;
  unsigned long const kernel =
      D <= BitKernel::kMaxDimension ? 32 + 2 * (D + 1) + (5UL << D) / 32 : 0;
  return 128 + 8 * (D + 1) + kernel;
}

unsigned long Sweeper::memory_need(unsigned long D) {
  unsigned long const most = std::numeric_limits<unsigned long>::max();
  unsigned long const each = memory_per_domain(D);
  // 2^D * each, saturated: no shift by the width of the word or more, no wrap.
  if (D >= static_cast<unsigned long>(std::numeric_limits<unsigned long>::digits) ||
      each > (most >> D))
    return most;
  return (1UL << D) * each;
}

unsigned long Sweeper::size() const { return size_; }

void Sweeper::limit(std::size_t text_bytes, std::size_t results) {
  std::lock_guard<std::mutex> lock(cache_->results);
  cache_->max_text_bytes = std::max<std::size_t>(1, std::min(text_bytes, kMaxTextBytes));
  cache_->max_results = std::max<std::size_t>(1, std::min(results, kMaxResults));
}

unsigned long Sweeper::held() const {
  std::size_t keys, results;
  {
    std::lock_guard<std::mutex> lock(cache_->counts);
    keys = cache_->key_count;
  }
  {
    std::lock_guard<std::mutex> lock(cache_->results);
    results = cache_->ids.size();
  }
  return keys + results;
}

void Sweeper::forget() {
  std::lock_guard<std::mutex> own(mutex_);
  std::unique_lock<std::shared_mutex> life(cache_->life);
  for (Shard& shard : cache_->shards) shard.keys = {};
  cache_->key_count = cache_->key_bytes = 0;
  cache_->ids = {};
  cache_->texts = {};
  cache_->text_bytes = 0;
  cache_->next = 0;
  local_ = {};
}

unsigned long Sweeper::full_index(unsigned long i) const {
  kvl::check_index(i, size_, "Sweeper: parameter");
  if (!restricted_) return i;
  unsigned long full = 0;
  for (unsigned long d = 0; d < dimension_; ++d) {
    unsigned long const radix = logic_codes_[d].size();
    full += logic_codes_[d][i % radix] * logic_places_[d];
    i /= radix;
  }
  for (unsigned long d = 0; d < dimension_; ++d) {
    full += (i % order_sizes_[d]) * order_places_[d];
    i /= order_sizes_[d];
  }
  return full;
}

void Sweeper::run(unsigned long start, unsigned long stop, std::vector<std::uint32_t>& ids,
                  std::vector<Found>& found) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::shared_lock<std::shared_mutex> life(cache_->life);
  std::vector<Result> fresh;
  run_unlocked(start, stop, ids, fresh, nullptr);
  found.clear();
  for (Result const& result : fresh) found.push_back(*result);
}

void Sweeper::run_chunk(unsigned long start, unsigned long stop, std::vector<std::uint32_t>& ids,
                        std::vector<std::pair<Result, unsigned long>>& graphs, Basins* basins) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::shared_lock<std::shared_mutex> life(cache_->life);
  std::vector<Result> fresh, texts;
  if (basins) {
    basins->counts.clear();
    basins->records.clear();
  }
  run_unlocked(start, stop, ids, fresh, &texts, basins);
  // Numbered by digest, not id: a result met again after the table of ids
  // started afresh has a new id.
  local_.clear();
  graphs.clear();
  for (std::size_t i = 0; i < ids.size(); ++i) {
    auto const at = local_.emplace(texts[i]->key, static_cast<std::uint32_t>(graphs.size()));
    if (at.second) graphs.emplace_back(texts[i], 0);
    ++graphs[at.first->second].second;
    ids[i] = at.first->second;
  }
}

void Sweeper::run_unlocked(unsigned long start, unsigned long stop, std::vector<std::uint32_t>& ids,
                           std::vector<Result>& fresh, std::vector<Result>* texts, Basins* basins) {
  if (start > stop)
    throw std::invalid_argument("Sweeper: start " + std::to_string(start) + " is past stop " +
                                std::to_string(stop));
  if (stop > size_)
    throw std::out_of_range("Sweeper: stop " + std::to_string(stop) +
                            " is past the number of parameters " + std::to_string(size_));
  ids.resize(stop - start);
  fresh.clear();
  if (texts) texts->assign(stop - start, nullptr);
  chunk_texts_.clear();
  if (!kernel_) {
    for (unsigned long i = start; i < stop; ++i) {
      compute(full_index(i));
      ids[i - start] = result_id(fresh, texts ? &(*texts)[i - start] : nullptr);
    }
    statistics_.full += stop - start;
    if (basins) basins->counts.resize(stop - start, 255);
    return;
  }
  // The logic digits of the restricted index, counted up one parameter at a
  // time (the order digits are all 0).
  unsigned long const D = dimension_;
  unsigned long rest = start;
  for (unsigned long d = 0; d < D; ++d) {
    digits_[d] = rest % logic_codes_[d].size();
    rest /= logic_codes_[d].size();
  }
  for (unsigned long i = start; i < stop; ++i) {
    for (unsigned long d = 0; d < D; ++d) {
      up_[d] = exits_->up[d].data() + digits_[d] * words_;
      down_[d] = exits_->down[d].data() + digits_[d] * words_;
    }
    for (unsigned long d = 0; d < D && ++digits_[d] == logic_codes_[d].size(); ++d) digits_[d] = 0;
    std::uint32_t const id = kernel_result(fresh);
    ids[i - start] = id;
    if (basins) add_basins(*basins);
    if (!texts) continue;
    // The text of each id once per call, from the cache; a result whose text
    // the cache dropped is computed again.
    auto const at = chunk_texts_.try_emplace(id);
    if (at.second) {
      {
        std::lock_guard<std::mutex> lock(cache_->results);
        auto const kept = cache_->texts.find(id);
        if (kept != cache_->texts.end()) at.first->second = kept->second;
      }
      if (!at.first->second) kernel_result(fresh, &at.first->second, true);
    }
    (*texts)[i - start] = at.first->second;
  }
}

void Sweeper::add_basins(Basins& basins) {
  std::size_t const n =
      basin_work_.run(*kernel_, static_cast<unsigned>(dimension_), basins.records);
  if (n > 254) {  // (more Morse sets than a byte counts: left to the caller)
    basins.records.resize(basins.records.size() - n);
    basins.counts.push_back(255);
  } else {
    basins.counts.push_back(static_cast<std::uint8_t>(n));
  }
}

// The id of the parameter whose exits up_ and down_ point at: by its kernel
// key (extended by the walk's order for a tie-broken one) when that was met
// before, otherwise from the kernel's Morse sets.
std::uint32_t Sweeper::kernel_result(std::vector<Result>& fresh, Result* text, bool force) {
  key_.clear();
  kernel_->key(up_.data(), down_.data(), key_);
  // The key gives the threshold states.
  kernel_facts_ = true;
  if (kernel_->morse_sets() > kMostCompared) {
    // Past 64 Morse sets, finding out whether the tie-broken order depends on
    // the numbering costs more than the walk, and such keys seldom meet
    // again with the same walk: the Morse sets are numbered as the walk meets
    // them, and the key is not kept.
    kernel_->walk(nullptr, met_);
    ids_.assign(met_.begin(), met_.end());
    kernel_morse_sets();
    order();
    ++statistics_.full;
    return result_id(fresh, text);
  }
  Entry entry;
  bool const met = find_key(entry);
  if (met && entry.value < kTieBroken && !force) {
    ++statistics_.keyed;
    return static_cast<std::uint32_t>(entry.value);
  }
  bool const tied = met && entry.value >= kTieBroken;
  // For a tie-broken key: the classes of ties whose walk order counts (null
  // when the walk's numbering of every Morse set counts).
  std::uint8_t const* classes = nullptr;
  std::shared_ptr<Classes const> const kept = tied ? entry.classes : nullptr;
  if (tied) {
    if (kept) classes = kept->data();
    extend(classes);
    Entry walked;
    if (find_key(walked) && !force) {
      ++statistics_.walked;
      return static_cast<std::uint32_t>(walked.value);
    }
  }
  bool broken = tied;
  Classes found_classes;
  // Any topological numbering gives the order unless it is tie-broken.
  kernel_->numbering(ids_);
  kernel_morse_sets();
  order();
  if (!tied) {
    broken = tie_broken();
    if (broken && tie_classes(found_classes)) classes = found_classes.data();
    if (broken) extend(classes);
  }
  if (broken && classes) {
    order_classes(classes);
  } else if (broken) {
    ids_.assign(met_.begin(), met_.end());  // the walk's numbering
    kernel_morse_sets();
    order();
  }
  std::uint32_t const id = result_id(fresh, text);
  ++statistics_.full;
  if (met) return id;
  if (broken) {
    Entry mark{kTieBroken, nullptr};
    if (classes) {
      mark.classes = std::make_shared<Classes const>(found_classes);
      ++statistics_.tie_classes;
    }
    std::size_t const length = key_.size() - 2 * met_.size();
    if (!keep_key(std::string(key_, 0, length), std::move(mark))) return id;
    ++statistics_.tie_broken;
  }
  if (keep_key(key_, Entry{id, nullptr})) ++statistics_.keys;
  return id;
}

// Appends to the kernel key the order in which the walk meets the Morse sets
// that classes names (met_).
void Sweeper::extend(std::uint8_t const* classes) {
  kernel_->walk(classes, met_);
  key_.append(reinterpret_cast<char const*>(met_.data()), met_.size() * sizeof(std::uint16_t));
}

// Puts the Morse sets of each class of ties in order_ in the order of their
// old numbers in the walk's numbering: the reverse of the order the walk met
// them (met_), as none of them reaches another.
void Sweeper::order_classes(std::uint8_t const* classes) {
  std::size_t const n = order_.size();
  std::array<unsigned long, 64> place{};  // the Morse set of each kernel cyclic set
  for (std::size_t x = 0; x < n; ++x)
    if (ids_[x] < 64) place[ids_[x]] = x;
  for (std::size_t i = 0; i < met_.size();) {
    std::uint8_t const c = classes[met_[i]];
    std::size_t end = i;
    while (end < met_.size() && classes[met_[end]] == c) ++end;
    std::size_t next = end;  // the members, last met first, into the class's places
    for (std::size_t j = 0; j < n; ++j) {
      unsigned const k = ids_[order_[j]];
      if (k < 64 && classes[k] == c) order_[j] = place[met_[--next]];
    }
    i = end;
  }
  for (std::size_t j = 0; j < n; ++j) permutation_[order_[j]] = j;
}

// When the comparator of the tie-broken order, without its last step (the
// old numbers), is a total preorder of the Morse sets, the order sorts its
// classes of ties, and within each class the Morse sets by their old
// numbers: only the old numbers within each class matter.  Those are cyclic
// Morse sets (fixed points differ in their annotations) that do not reach
// one another, so the walk's order of meeting them tells their old numbers.
// classes: per cyclic Morse set of the kernel key its class, or kNoClass.
// False when the comparator is no total preorder (then every Morse set's
// old number counts).
bool Sweeper::tie_classes(std::array<std::uint8_t, 64>& classes) const {
  std::size_t const n = morse_.size();
  if (n > 64) return false;
  std::array<std::uint64_t, 64> const& at_most = at_most_;
  std::array<std::uint64_t, 64> const& tied = tied_;
  for (std::size_t x = 0; x < n; ++x)
    for (std::uint64_t b = at_most[x]; b != 0; b &= b - 1)
      if (at_most[__builtin_ctzll(b)] & ~at_most[x]) return false;
  classes.fill(BitKernel::kNoClass);
  std::uint8_t count = 0;
  std::uint64_t done = 0;
  for (std::size_t x = 0; x < n; ++x) {
    if (((done >> x) & 1U) || tied[x] == (std::uint64_t{1} << x)) continue;
    done |= tied[x];
    for (std::uint64_t b = tied[x]; b != 0; b &= b - 1) {
      unsigned const j = ids_[static_cast<std::size_t>(__builtin_ctzll(b))];
      if (j >= classes.size()) return false;
      classes[j] = count;
    }
    ++count;
  }
  return true;
}

std::uint32_t Sweeper::result_id(std::vector<Result>& fresh, Result* text) {
  // The children of every Morse set of the tie-broken order, once.
  std::size_t const n = morse_.size();
  child_first_.assign(1, 0);
  child_list_.clear();
  for (std::size_t j = 0; j < n; ++j) {
    std::vector<unsigned long> const& list = children(j);
    child_list_.insert(child_list_.end(), list.begin(), list.end());
    child_first_.push_back(child_list_.size());
  }
  auto const children_of = [&](std::size_t j) {
    return Span{child_list_.data() + child_first_[j], child_list_.data() + child_first_[j + 1]};
  };
  text_.clear();
  append_morse_graphviz(
      text_, n, [&](std::string& out, std::size_t k) { out += notes_[order_[k]]; }, children_of);
  std::string digest = sha256_hex(text_);
  write_facts();
  Digest const key = result_digest(digest, facts_);
  Cache& cache = *cache_;
  std::uint32_t id;
  bool fresh_id = false;
  {
    std::lock_guard<std::mutex> lock(cache.results);
    auto const at = cache.ids.find(key);
    if (at != cache.ids.end()) {
      id = at->second;
      if (!text) return id;
      auto const kept = cache.texts.find(id);
      if (kept != cache.texts.end()) {
        *text = kept->second;
        return id;
      }
    } else {
      if (cache.next > std::numeric_limits<std::uint32_t>::max())
        throw std::length_error("Sweeper: more Morse graphs than 32-bit ids");
      id = static_cast<std::uint32_t>(cache.next++);
      if (cache.ids.size() >= cache.max_results) cache.ids = {};
      cache.ids.emplace(key, id);
      fresh_id = true;
    }
  }
  auto entry = std::make_shared<Found>(Found{id, {}, std::move(digest), facts_, key});
  append_morse_json(entry->json, n, children_of, [&](std::string& out, std::size_t k) {
    std::string const& note = notes_[order_[k]];
    append_json_strings(out, &note, &note + 1);
  });
  Result result = std::move(entry);
  {
    std::lock_guard<std::mutex> lock(cache.results);
    std::size_t const bytes = result->json.size() + result->sha256.size() + result->facts.size();
    if (cache.text_bytes + bytes > cache.max_text_bytes) {
      cache.texts = {};
      cache.text_bytes = 0;
    }
    if (cache.texts.emplace(id, result).second) cache.text_bytes += bytes;
  }
  if (fresh_id) fresh.push_back(result);
  if (text) *text = std::move(result);
  return id;
}

// The tie-broken order is fixed by the Morse graph alone when the
// comparator, without its last step (the old numbers), puts every earlier
// Morse set before every later one.
bool Sweeper::tie_broken() {
  std::size_t const n = morse_.size();
  if (n > 64) return true;
  compare_all();
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = i + 1; j < n; ++j) {
      unsigned long const x = order_[i], y = order_[j];
      if (!((at_most_[x] >> y) & 1U) || ((tied_[x] >> y) & 1U)) return true;
    }
  return false;
}

// at_most_[x]: the Morse sets y that the comparator of the tie-broken order,
// without its last step, does not put before x; tied_[x]: those it ties with
// x (x itself included; at most 64 Morse sets).
void Sweeper::compare_all() {
  std::size_t const n = morse_.size();
  for (std::size_t x = 0; x < n; ++x) at_most_[x] = tied_[x] = std::uint64_t{1} << x;
  for (std::size_t x = 0; x < n; ++x) {
    for (std::size_t y = x + 1; y < n; ++y) {
      int c;
      if (rows_.test(x, y))
        c = -1;
      else if (rows_.test(y, x))
        c = 1;
      else {
        OrderKey const& a = keys_[x];
        OrderKey const& b = keys_[y];
        if (a.parents != b.parents)
          c = a.parents < b.parents ? -1 : 1;
        else if (a.ancestors != b.ancestors)
          c = a.ancestors < b.ancestors ? -1 : 1;
        else if (a.descendants != b.descendants)
          c = a.descendants < b.descendants ? -1 : 1;
        else if (a.children != b.children)
          c = a.children < b.children ? -1 : 1;
        else
          c = notes_[x].compare(notes_[y]);
      }
      if (c <= 0) at_most_[x] |= std::uint64_t{1} << y;
      if (c >= 0) at_most_[y] |= std::uint64_t{1} << x;
      if (c == 0) {
        tied_[x] |= std::uint64_t{1} << y;
        tied_[y] |= std::uint64_t{1} << x;
      }
    }
  }
}

// {"sets":[[and,or],...],"ts":[[node,and,or],...]}: per Morse set in the
// tie-broken order the AND and OR of its domain numbers; per group of
// threshold states of a self-regulating node i that the flow on the wall
// joins (lower domains x whose flow exits up through i's threshold while
// x + 2^i exits down; the faces of x and x + 2^j, j other than i, joined
// when one of the four domains beside them leaves across j's threshold) the
// AND and OR of the lower domains, sorted.
void Sweeper::write_facts() {
  unsigned long const D = dimension_;
  // Whether domain x leaves across the threshold of node j.
  auto leaves_across = [this, D](std::uint64_t x, unsigned long j) {
    return ((labels_[x] >> (((x >> j) & 1U) ? j : D + j)) & 1U) != 0;
  };
  facts_.assign("{\"sets\":[");
  for (std::size_t j = 0; j < morse_.size(); ++j) {
    if (j != 0) facts_ += ',';
    unsigned long const k = order_[j];
    facts_ += '[';
    graph_text::append_number(facts_, all_[k]);
    facts_ += ',';
    graph_text::append_number(facts_, any_[k]);
    facts_ += ']';
  }
  facts_ += "],\"ts\":[";
  groups_.clear();
  if (kernel_facts_) {
    kernel_->threshold_groups(groups_);
    std::sort(groups_.begin(), groups_.end());
  } else if (!boolean_ && !self_regulating_.empty()) {
    unsigned long const N = 1UL << D;
    face_.assign(N, 0);
    for (unsigned long i : self_regulating_) {
      std::uint64_t const bit = std::uint64_t{1} << i;
      for (std::uint64_t x = 0; x < N; ++x)
        if (!(x & bit) && ((labels_[x] >> (D + i)) & 1U) && ((labels_[x | bit] >> i) & 1U))
          face_[x] = 1;
      for (std::uint64_t x = 0; x < N; ++x) {
        if (face_[x] != 1) continue;
        face_[x] = 2;
        queue_.assign(1, x);
        std::uint64_t all = x, any = x;
        for (std::size_t q = 0; q < queue_.size(); ++q) {
          std::uint64_t const y = queue_[q];
          all &= y;
          any |= y;
          for (unsigned long j = 0; j < D; ++j) {
            std::uint64_t const z = y ^ (std::uint64_t{1} << j);
            if (j != i && face_[z] == 1 &&
                (leaves_across(y, j) || leaves_across(y | bit, j) || leaves_across(z, j) ||
                 leaves_across(z | bit, j))) {
              face_[z] = 2;
              queue_.push_back(z);
            }
          }
        }
        groups_.push_back({i, all, any});
      }
      std::fill(face_.begin(), face_.end(), 0);
    }
    std::sort(groups_.begin(), groups_.end());
  }
  for (std::size_t g = 0; g < groups_.size(); ++g) {
    if (g != 0) facts_ += ',';
    facts_ += '[';
    graph_text::append_number(facts_, groups_[g][0]);
    facts_ += ',';
    graph_text::append_number(facts_, groups_[g][1]);
    facts_ += ',';
    graph_text::append_number(facts_, groups_[g][2]);
    facts_ += ']';
  }
  facts_ += "]}";
}

// The Morse sets of the components: their order, annotations and the keys of
// the tie-broken order.
template <class Index>
void Sweeper::morse_sets(StrongComponentWork<Index> const& components) {
  morse_.clear();
  for (std::size_t c = 0; c < components.recurrent.size(); ++c)
    if (components.recurrent[c]) morse_.push_back(c);
  morse_order({offsets_.data(), targets_.data()},
              {components.vertices, components.starts, components.which}, morse_, rows_,
              order_work_);
  std::size_t const n = morse_.size();
  if (notes_.size() < n) notes_.resize(n);
  all_.resize(n);
  any_.resize(n);
  for (std::size_t k = 0; k < n; ++k) {
    std::uint64_t all = ~std::uint64_t{0}, any = 0;
    for (unsigned long p = components.starts[morse_[k]]; p < components.starts[morse_[k] + 1];
         ++p) {
      all &= components.vertices[p];
      any |= components.vertices[p];
    }
    all_[k] = all;
    any_[k] = any;
    notes_[k].clear();
    append_annotation_text(notes_[k], dimension_, all, any, network_);
  }
}

std::vector<unsigned long> Sweeper::labelling(unsigned long full) const {
  return (explicit_ ? logic_.parameter(full) : graph_.parameter(full)).labelling();
}

void Sweeper::compute(unsigned long index) {
  labels_ = labelling(index);
  components();
  finish();
}

void Sweeper::components() {
  transition_lists(labels_.data(), dimension_, offsets_, targets_, neighbours_, boolean_);
  std::size_t const N = labels_.size();
  wide_ = N >= (std::size_t(1) << 31) - 2;
  if (!wide_)
    strong_components(N, offsets_.data(), targets_.data(), components32_);
  else
    strong_components(N, offsets_.data(), targets_.data(), components64_);
}

void Sweeper::finish() {
  if (!wide_)
    morse_sets(components32_);
  else
    morse_sets(components64_);
  order();
}

// The Morse sets of the kernel's last key, numbered as ids_ names them.
void Sweeper::kernel_morse_sets() {
  std::size_t const n = ids_.size();
  morse_.resize(n);
  rows_.allocate(n);
  if (notes_.size() < n) notes_.resize(n);
  all_.resize(n);
  any_.resize(n);
  kernel_->reach_rows(ids_.data(), n, rows_.words, rows_.bits.data());
  for (std::size_t x = 0; x < n; ++x) {
    morse_[x] = ids_[x];
    rows_.bits[x * rows_.words + (x >> 6)] |= std::uint64_t{1} << (x & 63);
    kernel_->bounds(ids_[x], all_[x], any_[x]);
    notes_[x].clear();
    append_annotation_text(notes_[x], dimension_, all_[x], any_[x], network_);
  }
}

// The order of the Morse sets morse_ (rows_, notes_): cover relation,
// counts and tie-broken order.
void Sweeper::order() {
  std::size_t const n = morse_.size();

  // The decomposition's order and the counts the tie-broken order compares.
  cover_ranks(rows_, first_, covers_, reached_);
  rank_counts(rows_, descendants_, ancestors_);
  parents_.assign(n, 0);
  for (unsigned long s : covers_) ++parents_[s];
  keys_.resize(n);
  for (std::size_t k = 0; k < n; ++k)
    keys_[k] = {static_cast<std::int32_t>(parents_[k]), static_cast<std::int32_t>(ancestors_[k]),
                static_cast<std::int32_t>(descendants_[k]),
                static_cast<std::int32_t>(first_[k + 1] - first_[k])};
  tie_broken_order(
      n, keys_, [&](unsigned long x, unsigned long y) { return rows_.test(x, y); },
      [&](unsigned long x, unsigned long y) { return notes_[x].compare(notes_[y]); }, order_,
      buffer_);
  permutation_.resize(n);
  for (std::size_t j = 0; j < n; ++j) permutation_[order_[j]] = j;
}

// Morse set j of the tie-broken order is order_[j]; its children are
// those of order_[j], renumbered and sorted.
std::vector<unsigned long> const& Sweeper::children(std::size_t j) {
  unsigned long const k = order_[j];
  children_.clear();
  for (unsigned long i = first_[k]; i < first_[k + 1]; ++i)
    children_.push_back(permutation_[covers_[i]]);
  std::sort(children_.begin(), children_.end());
  return children_;
}
