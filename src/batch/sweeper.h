// Sweeper: the Morse graphs of a range of parameters of one network, computed
// in one call and told apart by their SHA-256 digests and facts.
//
// Each result met gets a small id, 0, 1, 2, ... in the order of first meeting
// over the sweeper's whole life; a result is its Morse graph (identified by
// its SHA-256 digest) together with its facts (which node values each Morse
// set fixes, and the threshold states).  A call returns the id of every
// parameter of its range and, for the ids first met in that call, the JSON
// text, digest and facts.  The pipeline is the library's main road
// (DomainGraph, MorseGraph, SHA256) run on buffers that serve one parameter
// after another.
//
// Siblings (see sibling()) share one result cache: the kernel keys met, the
// ids of the results and their texts, so that threads sweeping different
// chunks with siblings learn every result once between them.  Each sibling
// has its own buffers; the cache is split into shards, each behind its own
// lock, so that lookups of different threads rarely meet.
//
// Memory is bounded whatever the range: the kernel keys kept (kMaxKeys,
// kMaxKeyBytes), the texts of results kept (kMaxTextBytes; a result whose
// text was dropped is computed again when a chunk needs it) and the ids of
// results (kMaxResults; past that many distinct results, the table of ids
// starts afresh, and a result met again may get a new id).
//
// Semantics: "domain" builds the library's domain graph (two domains that
// exit into each other across a face get no edge); "boolean" keeps both
// edges, which gives the asynchronous Boolean state transition graph.
//
// The space swept can be restricted to some logic codes per node: the
// restricted space is numbered with the same mixed radix as the parameter
// graph (logic digits of node 0 .. D-1, then order digits), each node's logic
// digit running over its admitted codes only, in ascending order.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "batch/basins.h"
#include "batch/bit_kernel.h"
#include "batch/explicit_logic.h"
#include "graph/components.h"
#include "graph/morse_decomposition.h"
#include "graph/poset.h"
#include "graph/tie_broken_order.h"
#include "network/network.h"
#include "parameter/parameter_graph.h"

class Sweeper {
 public:
  // The SHA-256 of a result's digest and facts, as four words.
  struct Digest {
    std::array<std::uint64_t, 4> words;
    bool operator==(Digest const& other) const { return words == other.words; }
  };
  struct DigestHash {
    std::size_t operator()(Digest const& d) const { return d.words[0]; }
  };
  struct Found {
    std::uint32_t id;
    std::string json;
    std::string sha256;
    std::string facts;
    Digest key;
  };
  // Per node: nothing for all its logic codes, or the admitted positions in
  // its list of logic codes.
  using Codes = std::vector<std::optional<std::vector<unsigned long>>>;

  // Reads the network (specification text, or a file name without a colon)
  // and its logic resources from the directory logic_path.
  // std::invalid_argument for an unknown semantics or codes that do not fit
  // the network; a memory_error (MemoryError) when one parameter's buffers
  // would not fit in memory.
  // bit_parallel: use the bit-parallel kernel where the network allows it
  // (false runs the full pipeline for every parameter; same results).
  // logic: per node the logic codes (hexadecimal truth tables) its digit
  // runs over, in place of the logic resources: the space is numbered by
  // these lists alone (codes, when given, restricts them further), and no
  // parameter graph is built, so nodes of any width and any function fit.
  Sweeper(std::string const& network_spec, std::string const& logic_path,
          std::string const& semantics = "domain", std::optional<Codes> const& codes = {},
          bool bit_parallel = true,
          std::optional<std::vector<std::vector<std::string>>> const& logic = {});
  // A sibling of other: the same network and space, its own buffers, and
  // other's result cache shared (see sibling()).
  struct Share {};
  Sweeper(Sweeper const& other, Share);
  // A new sibling of this sweeper, for another thread.
  std::unique_ptr<Sweeper> sibling() const;

  // The number of parameters of the (restricted) space.
  unsigned long size() const;
  // The parameter graph index of parameter i of the restricted space;
  // std::out_of_range unless i < size().
  unsigned long full_index(unsigned long i) const;

  // How the parameters swept so far were computed: by the full pipeline, by
  // the kernel's key alone, by the key and the order in which the strong
  // components' walk meets the Morse sets, and the kernel keys kept (how
  // many of them needed the walk, and how many of those only for classes of
  // ties).
  struct Statistics {
    unsigned long full = 0, keyed = 0, walked = 0, keys = 0, tie_broken = 0, tie_classes = 0;
  };
  Statistics statistics() const { return statistics_; }

  // How many results the sweeper holds (their ids and kernel keys).
  unsigned long held() const;
  // Forgets every result met (ids start again at 0), in every sibling; waits
  // for the calls of the siblings under way.
  void forget();

  // Bytes the buffers of one parameter of a network of D nodes take, at most;
  // the largest unsigned long where that many bytes do not fit in one.
  static unsigned long memory_need(unsigned long D);

  // Bytes per domain of those buffers (memory_need is 2^D times this).
  static unsigned long memory_per_domain(unsigned long D);

  // Ids of parameters start .. stop-1 into ids (resized to stop - start), and
  // the results first met in this call into found (ascending ids).
  // std::invalid_argument when start > stop, std::out_of_range when stop >
  // size(), std::length_error when more ids are met than 32 bits hold.  Safe
  // to call from several threads (calls of one sweeper run one at a time;
  // siblings run side by side).
  void run(unsigned long start, unsigned long stop, std::vector<std::uint32_t>& ids,
           std::vector<Found>& found);

  // The same range numbered within itself: ids (resized to stop - start) are
  // 0, 1, 2, ... in order of first meeting in the range, and graphs holds,
  // per such number, the result (its id, JSON text, digest and facts) and
  // how many parameters of the range show it.  The results of earlier calls
  // are kept, so a sweeper serves one chunk after another.
  // With basins, also the basins of every parameter's Morse sets (see
  // batch/basins.h), from the kernel's closures of its key: per parameter
  // the number of its records into counts (255 where the kernel cannot hold
  // its Morse sets: the caller computes those), the records in order.
  struct Basins {
    std::vector<std::uint8_t> counts;
    std::vector<BasinRecord> records;
  };
  using Result = std::shared_ptr<Found const>;
  void run_chunk(unsigned long start, unsigned long stop, std::vector<std::uint32_t>& ids,
                 std::vector<std::pair<Result, unsigned long>>& graphs, Basins* basins = nullptr);

  // Bounds of the cache (see above), by default.
  static constexpr std::size_t kMaxKeys = std::size_t{1} << 22;
  static constexpr std::size_t kMaxKeyBytes = std::size_t{1} << 28;
  static constexpr std::size_t kMaxTextBytes = std::size_t{1} << 28;
  static constexpr std::size_t kMaxResults = std::size_t{1} << 22;
  // Lower bounds for the cache this sweeper shares with its siblings: bytes
  // of the texts kept, and results whose ids are kept (at least 1 each).
  void limit(std::size_t text_bytes, std::size_t results);

 private:
  // The Morse sets of parameter index, their annotations (notes_), cover
  // relation (first_, covers_) and tie-broken order (order_, permutation_).
  void compute(unsigned long index);
  // The children of Morse set j of the tie-broken order, ascending.
  std::vector<unsigned long> const& children(std::size_t j);
  template <class Index>
  void morse_sets(StrongComponentWork<Index> const& components);
  // facts_ of the parameter just computed.
  void write_facts();
  // The id of the parameter just computed (by its digest and facts), adding
  // its result to fresh when it is new; with text, also its result into
  // text (made again when the cache dropped it).
  std::uint32_t result_id(std::vector<Result>& fresh, Result* text = nullptr);
  // Whether the tie-broken order of the parameter just computed depends on
  // the numbering of its Morse sets (comparator ties).
  bool tie_broken();
  // The classes of ties of the parameter just found tie-broken (see the
  // definition); false when every old number counts.
  bool tie_classes(std::array<std::uint8_t, 64>& classes) const;
  void compare_all();
  std::array<std::uint64_t, 64> at_most_{}, tied_{};
  // The most Morse sets whose tie-broken order is compared (at_most_, tied_).
  static constexpr std::size_t kMostCompared = 64;
  // Fills the kernel's tables of exits per node and admitted logic code.
  void build_kernel();
  // force: through the kernel's Morse sets even when the key was met (for a
  // result whose text the cache dropped).
  std::uint32_t kernel_result(std::vector<Result>& fresh, Result* text = nullptr,
                              bool force = false);
  // The pipeline in steps: strong components of labels_, then the rest.
  void components();
  void finish();
  void kernel_morse_sets();
  void order();
  void extend(std::uint8_t const* classes);
  void order_classes(std::uint8_t const* classes);
  // The kernel's names of the Morse sets in their numbering, and the Morse
  // sets of the last walk in its order.
  std::vector<std::uint16_t> ids_, met_;
  bool wide_ = false;
  // Whether the facts of the parameter just computed come from the kernel.
  bool kernel_facts_ = false;

  // The bit-parallel kernel (null when the network does not allow it), the
  // domains that exit up and down per node and admitted code position, and
  // the ids of the kernel keys met.
  std::unique_ptr<BitKernel> kernel_;
  unsigned words_ = 0;
  struct Exits {
    std::vector<std::vector<std::uint64_t>> up, down;
  };
  std::shared_ptr<Exits const> exits_;
  // A key's entry: a result id, or (at or past kTieBroken) a key that needs
  // the walk's order of its Morse sets: of them all, or of the classes.
  static constexpr std::uint64_t kTieBroken = std::uint64_t{1} << 32;
  using Classes = std::array<std::uint8_t, 64>;
  struct Entry {
    std::uint64_t value;
    std::shared_ptr<Classes const> classes;
  };
  // The cache siblings share.  Keys: per shard (by the key's hash) the
  // entries, behind the shard's lock; a key of 9 or 10 nodes takes hundreds
  // of bytes, counted with the table's own per key.  Results: the id of
  // each (by the SHA-256 of its digest and facts) and the texts kept.
  static constexpr std::size_t kShards = 64;
  static constexpr std::size_t kKeyOverhead = 80;  // (the table's node and bucket)
  struct Shard {
    std::shared_mutex mutex;
    std::unordered_map<std::string, Entry> keys;
  };
  struct Cache {
    std::array<Shard, kShards> shards;
    std::mutex counts;  // guards key_count, key_bytes
    std::size_t key_count = 0, key_bytes = 0;
    std::mutex results;  // guards the rest
    std::unordered_map<Digest, std::uint32_t, DigestHash> ids;
    std::unordered_map<std::uint32_t, Result> texts;
    std::size_t text_bytes = 0;
    std::uint64_t next = 0;  // the next id
    std::size_t max_text_bytes = kMaxTextBytes, max_results = kMaxResults;
    // Calls hold it shared, forget() alone.
    std::shared_mutex life;
  };
  std::shared_ptr<Cache> cache_;
  // The cache's entry of key_ (false when it holds none).
  bool find_key(Entry& entry) const;
  // Keeps entry for key (the first of several threads to find it wins);
  // false when the cache is full.
  bool keep_key(std::string const& key, Entry entry);
  // Bytes of the tables of exits at most: beyond, no kernel (building them
  // labels every domain once per node and admitted code).
  static constexpr std::size_t kMaxTableBytes = std::size_t{1} << 26;
  std::vector<unsigned long> digits_;
  std::vector<std::uint64_t const*> up_, down_;
  std::string key_;
  Statistics statistics_;

  ParameterGraph graph_;
  Network network_;
  // The explicit logic codes (when given; else the parameter graph's).
  ExplicitLogic logic_;
  bool explicit_ = false;
  // The label words of parameter graph number full (of the explicit codes'
  // numbering when they are given).
  std::vector<unsigned long> labelling(unsigned long full) const;
  unsigned long dimension_;
  bool boolean_ = false;
  // The restricted space: radix and admitted codes of each logic digit, the
  // radix of each order digit, and the place values in the parameter graph.
  std::vector<std::vector<unsigned long>> logic_codes_;
  std::vector<unsigned long> order_sizes_, logic_places_, order_places_;
  bool restricted_ = false;
  unsigned long size_ = 0;
  // Nodes that regulate themselves.
  std::vector<unsigned long> self_regulating_;

  // texts: per parameter its result (run_chunk), or null (run).
  void run_unlocked(unsigned long start, unsigned long stop, std::vector<std::uint32_t>& ids,
                    std::vector<Result>& fresh, std::vector<Result>* texts,
                    Basins* basins = nullptr);
  // The basins of the parameter just computed, appended to basins.
  void add_basins(Basins& basins);
  BasinWork basin_work_;
  // The number in the chunk of each result (by digest) met in the chunk.
  std::unordered_map<Digest, std::uint32_t, DigestHash> local_;
  std::unordered_map<std::uint32_t, Result> chunk_texts_;
  std::mutex mutex_;

  // Buffers, reused from one parameter to the next.
  std::vector<unsigned long> labels_, offsets_, targets_;
  std::vector<std::uint64_t> neighbours_;
  StrongComponentWork<std::uint32_t> components32_;
  StrongComponentWork<std::uint64_t> components64_;
  std::vector<unsigned long> morse_;
  MorseOrderWork order_work_;
  PosetRows rows_;
  std::vector<unsigned long> first_, covers_, descendants_, ancestors_, parents_;
  std::vector<std::uint64_t> reached_, all_, any_;
  std::vector<std::string> notes_;
  std::vector<OrderKey> keys_;
  std::vector<unsigned long> order_, buffer_, permutation_, children_;
  std::vector<unsigned long> child_first_, child_list_;
  std::vector<unsigned char> face_;
  std::vector<std::uint64_t> queue_;
  std::vector<std::array<std::uint64_t, 3>> groups_;
  std::string text_, facts_;
};
