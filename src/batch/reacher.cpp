/*
 * Answers questions about the flow of many parameters from bit sets holding one bit per domain.
 * The constructor tabulates, per node and logic code, the domains that exit up and down, so a
 * parameter is later loaded by pointing at table rows instead of computing its labelling. Each
 * question then loads a parameter, which leaves its Morse sets in the kernel, and passes them to
 * the basin work or to survey, whose arrays meets and only read. The kernel, pointers and arrays
 * are shared between calls, so these questions hold the mutex throughout their loops.
 */
#include "batch/reacher.h"

#include <algorithm>
#include <stdexcept>

namespace {

// Builds graph_ inside the initializer list, before the constructor's body runs. With explicit
// logic codes the graph stays empty and logic_path is not used.
ParameterGraph reacher_graph(std::string const& network_spec, std::string const& logic_path,
                             bool explicit_logic) {
  if (explicit_logic) return ParameterGraph();
  return ParameterGraph(Network(network_spec), logic_path);
}
}  // namespace

Reacher::Reacher(std::string const& network_spec, std::string const& logic_path,
                 std::string const& semantics,
                 std::vector<std::pair<unsigned, unsigned>> const& held,
                 std::optional<std::vector<std::vector<std::string>>> const& logic)
    : graph_(reacher_graph(network_spec, logic_path, logic.has_value())), held_(held) {
  if (semantics == "boolean")
    boolean_ = true;
  else if (semantics != "domain")
    throw std::invalid_argument("Reacher: the semantics is \"domain\" or \"boolean\", not \"" +
                                semantics + "\"");
  // With explicit codes graph_ is empty and has no network to offer, so the network is read from
  // its specification here.
  Network const network = logic ? Network(network_spec) : graph_.network();
  unsigned long const dimension = network.size();
  ExplicitLogic const codes = logic ? ExplicitLogic(network, *logic, "Reacher") : ExplicitLogic();
  // The labelling of a parameter by its full number, from whichever source numbers the parameters.
  // Only the table loop below calls it, after the checks on dimension and thresholds have passed.
  auto labelling = [&](unsigned long full) {
    return (logic ? codes.parameter(full) : graph_.parameter(full)).labelling();
  };
  if (dimension < 1 || dimension > BitKernel::kMaxDimension)
    throw std::invalid_argument("Reacher: networks of 1 to " +
                                std::to_string(BitKernel::kMaxDimension) + " nodes only, not " +
                                std::to_string(dimension));
  D_ = static_cast<unsigned>(dimension);
  W_ = BitKernel::words(D_);
  for (unsigned d = 0; d < D_; ++d) {
    // Two domains per node let one bit of the domain number stand for the node's state. One order
    // per node makes the logic digits alone number the parameters, which load relies on when it
    // splits an index.
    if (network.domains()[d] != 2 || (!logic && graph_.ordersize(d) != 1))
      throw std::invalid_argument("Reacher: every node must have exactly one threshold");
  }
  // load uses node and value as table positions without checking them, so they have to be in range
  // from here on.
  for (auto const& [node, value] : held_)
    if (node >= D_ || value > 1)
      throw std::invalid_argument("Reacher: a held node is a node of the network and 0 or 1");
  unsigned long const N = 1UL << D_;
  unsigned long place = 1;
  up_table_.assign(D_, {});
  down_table_.assign(D_, {});
  high_.assign(D_, std::vector<std::uint64_t>(W_, 0));
  held_up_.assign(2 * D_, std::vector<std::uint64_t>(W_, 0));
  held_down_.assign(2 * D_, std::vector<std::uint64_t>(W_, 0));
  for (unsigned d = 0; d < D_; ++d) {
    places_.push_back(place);
    unsigned long const count = logic ? codes.logicsize(d) : graph_.logicsize(d);
    sizes_.push_back(count);
    up_table_[d].assign(count * W_, 0);
    down_table_[d].assign(count * W_, 0);
    for (unsigned long c = 0; c < count; ++c) {
      // Parameter c * place has digit c at node d and 0 at the other nodes. One labelling per code
      // is enough because a node's exits depend on its own code alone, so the tables grow with the
      // sum of the code counts, not their product.
      std::vector<unsigned long> const labels = labelling(c * place);
      for (unsigned long x = 0; x < N; ++x) {
        // Domain x is bit x mod 64 of word x / 64: domain 70 is bit 6 of word 1. In a label, bit D
        // + d means an exit up across node d's threshold and bit d an exit down.
        std::uint64_t const bit = std::uint64_t{1} << (x & 63);
        if ((labels[x] >> (D_ + d)) & 1U) up_table_[d][c * W_ + (x >> 6)] |= bit;
        if ((labels[x] >> d) & 1U) down_table_[d][c * W_ + (x >> 6)] |= bit;
      }
    }
    place *= count;
    for (unsigned long x = 0; x < N; ++x) {
      std::uint64_t const bit = std::uint64_t{1} << (x & 63);
      if ((x >> d) & 1U) {
        high_[d][x >> 6] |= bit;
        // The held tables have two rows per node, 2 * d for value 0 and 2 * d + 1 for value 1. The
        // rows not written here, up for a node held at 0 and down for one held at 1, stay all
        // zero.
        held_down_[2 * d][x >> 6] |= bit;  // held at 0: down wherever it is 1
      } else {
        held_up_[2 * d + 1][x >> 6] |= bit;  // held at 1: up wherever it is 0
      }
    }
  }
  std::vector<unsigned long> self_regulating;
  for (unsigned d = 0; d < D_; ++d) {
    auto const& inputs = network.inputs(d);
    if (std::find(inputs.begin(), inputs.end(), d) != inputs.end()) self_regulating.push_back(d);
  }
  size_ = logic ? codes.size() : graph_.size();
  kernel_ = BitKernel::make(D_, boolean_, self_regulating);
  up_.resize(D_);
  down_.resize(D_);
}

unsigned long Reacher::size() const { return size_; }

unsigned Reacher::dimension() const { return D_; }

// Reads the index as a mixed-radix number, node 0 being the lowest digit. With 3 and 4 codes the
// places are 1 and 3, so index 7 gives code 7 % 3 = 1 for node 0 and (7 / 3) % 4 = 2 for node 1.
// Only pointers into the tables are set; no rows are copied.
void Reacher::load(std::uint64_t index, std::vector<std::pair<unsigned, unsigned>> const& extra) {
  if (index >= size_)
    throw std::out_of_range("Reacher: parameter " + std::to_string(index) +
                            " is past the number of parameters " + std::to_string(size_));
  for (unsigned d = 0; d < D_; ++d) {
    unsigned long const code = (index / places_[d]) % sizes_[d];
    up_[d] = up_table_[d].data() + code * W_;
    down_[d] = down_table_[d].data() + code * W_;
  }
  // The order matters: holds replace the exits the logic gave, and extra comes last, so it wins
  // when it names a node that held_ also holds.
  std::vector<std::pair<unsigned, unsigned>> const* const both[] = {&held_, &extra};
  for (auto const* holds : both)
    for (auto const& [node, value] : *holds) {
      up_[node] = held_up_[2 * node + value].data();
      down_[node] = held_down_[2 * node + value].data();
    }
  key_.clear();
  // The call is made for the Morse sets it leaves in the kernel, which the basin work and survey
  // read next; the key text itself is not used in this class.
  kernel_->key(up_.data(), down_.data(), key_);
}

// Row x of rows_ tells which other Morse sets x reaches, in n bits rounded up to whole words: 70
// sets take 2 words per row. A set whose row is all zero reaches no other and is therefore an
// attractor.
void Reacher::survey() {
  kernel_->numbering(ids_);
  std::size_t const n = ids_.size(), row = (n + 63) / 64;
  all_.resize(n);
  any_.resize(n);
  rows_.assign(n * row, 0);
  minimal_.assign(n, true);
  kernel_->reach_rows(ids_.data(), n, row, rows_.data());
  for (std::size_t x = 0; x < n; ++x) {
    kernel_->bounds(ids_[x], all_[x], any_[x]);
    std::uint64_t const* const r = rows_.data() + x * row;
    for (std::size_t k = 0; k < row; ++k) minimal_[x] = minimal_[x] && r[k] == 0;
  }
}

// all_ and any_ are the AND and OR of a set's domain numbers. They are equal only for a single
// domain, and a bit that differs between them is a node that varies. For domains 2 and 3, all is 2
// and any is 3: node 1 stays at 1, node 0 varies and higher nodes stay at 0.
bool Reacher::meets(std::size_t x, Target const& target) const {
  bool const fixed = all_[x] == any_[x];
  if (target.kind != kMorseSet && !minimal_[x]) return false;
  if (target.kind == kFixedPoint && !fixed) return false;
  if (target.kind == kCyclic && fixed) return false;
  return (all_[x] & target.one) == target.one && (any_[x] & target.zero) == 0 &&
         ((all_[x] ^ any_[x]) & target.vary) == target.vary;
}

void Reacher::basins(std::vector<std::uint64_t> const& indices, std::vector<std::uint8_t>& counts,
                     std::vector<Record>& records) {
  std::lock_guard<std::mutex> lock(mutex_);
  counts.assign(indices.size(), 0);
  records.clear();
  for (std::size_t i = 0; i < indices.size(); ++i) {
    load(indices[i], {});
    std::size_t const n = basin_work_.run(*kernel_, D_, records);
    counts[i] = static_cast<std::uint8_t>(n);
    if (n > 254) {  // (too many Morse sets to count in a byte: left to the fallback)
      // The basin work has already appended this parameter's n records, so they are taken off the
      // end again, leaving those of earlier parameters untouched.
      records.resize(records.size() - n);
      counts[i] = 255;
    }
  }
}

void Reacher::reach(std::vector<std::uint64_t> const& indices, std::uint64_t one_mask,
                    std::uint64_t zero_mask, Target const& target,
                    std::vector<std::uint8_t>& answers) {
  std::lock_guard<std::mutex> lock(mutex_);
  answers.assign(indices.size(), 0);
  unsigned long const N = 1UL << D_;
  std::vector<std::uint64_t> start(W_, 0), goal(W_), can(W_), must(W_), one(W_);
  // The starting subcube is the same for each parameter, so it is built once. Masks that ask for
  // one node at both 1 and 0 leave it empty; bits 0 and 1 of the answer are then set and bit 2 is
  // not, giving 3.
  for (unsigned long x = 0; x < N; ++x)
    if ((x & one_mask) == one_mask && (x & zero_mask) == 0)
      start[x >> 6] |= std::uint64_t{1} << (x & 63);
  for (std::size_t i = 0; i < indices.size(); ++i) {
    load(indices[i], {});
    survey();
    std::fill(goal.begin(), goal.end(), 0);
    for (std::size_t x = 0; x < ids_.size(); ++x)
      if (meets(x, target)) {
        kernel_->domains(ids_[x], one.data());
        for (unsigned k = 0; k < W_; ++k) goal[k] |= one[k];
      }
    // Both closures grow their argument in place, so each gets its own copy of the goal.
    can = goal;
    must = goal;
    kernel_->reaching(can.data());
    kernel_->inevitable(must.data());
    bool every = true, sure = true, some = false;
    for (unsigned k = 0; k < W_; ++k) {
      every = every && (start[k] & ~can[k]) == 0;
      sure = sure && (start[k] & ~must[k]) == 0;
      some = some || (start[k] & can[k]) != 0;
    }
    // A start from which the target can be reached everywhere but also avoided somewhere gives 1 +
    // 4 = 5.
    answers[i] = static_cast<std::uint8_t>(every | (sure << 1) | (some << 2));
  }
}

std::vector<std::vector<std::pair<unsigned, unsigned>>> Reacher::perturbations(
    unsigned size) const {
  if (size != 1 && size != 2)
    throw std::invalid_argument("Reacher: perturbations hold 1 or 2 nodes");
  std::vector<std::vector<std::pair<unsigned, unsigned>>> all;
  for (unsigned a = 0; a < 2 * D_; ++a) {
    if (size == 1) {
      all.push_back({{a / 2, a % 2}});
      continue;
    }
    // A code a stands for node a / 2 at value a % 2. Starting b at the next node's value 0 keeps a
    // node from being paired with itself and yields each pair once: two nodes give 4 pairs.
    for (unsigned b = 2 * (a / 2 + 1); b < 2 * D_; ++b)
      all.push_back({{a / 2, a % 2}, {b / 2, b % 2}});
  }
  return all;
}

bool Reacher::only(Target const& target) const {
  bool found = false;
  for (std::size_t x = 0; x < ids_.size(); ++x) {
    // Sets that are not attractors are passed over before meets sees them, so a target of kind
    // kMorseSet acts here like kAttractor.
    if (!minimal_[x]) continue;
    if (!meets(x, target)) return false;
    found = true;
  }
  return found;
}

void Reacher::control(std::vector<std::uint64_t> const& indices, Target const& target,
                      unsigned size, std::vector<std::uint64_t>& counts, std::uint64_t& failed) {
  // Built before the lock is taken, as it reads only the dimension, and an invalid size throws
  // before the outputs are changed.
  auto const list = perturbations(size);
  std::lock_guard<std::mutex> lock(mutex_);
  counts.assign(list.size(), 0);
  failed = 0;
  for (std::uint64_t index : indices) {
    for (std::size_t p = 0; p < list.size(); ++p) {
      load(index, list[p]);
      survey();
      counts[p] += only(target);
    }
  }
}

void Reacher::control_each(std::vector<std::uint64_t> const& indices, Target const& target,
                           unsigned size, std::vector<std::uint8_t>& counts,
                           std::vector<std::uint32_t>& chosen) {
  auto const list = perturbations(size);
  std::lock_guard<std::mutex> lock(mutex_);
  counts.assign(indices.size(), 0);
  chosen.clear();
  for (std::size_t i = 0; i < indices.size(); ++i) {
    std::size_t const before = chosen.size();
    for (std::size_t p = 0; p < list.size(); ++p) {
      load(indices[i], list[p]);
      survey();
      if (only(target)) chosen.push_back(static_cast<std::uint32_t>(p));
    }
    // The count fits a byte: 10 nodes give at most 45 * 4 = 180 pairs. It also tells the caller
    // how many entries of chosen belong to this parameter.
    counts[i] = static_cast<std::uint8_t>(chosen.size() - before);
  }
}
