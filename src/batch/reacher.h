// Reacher: basins, reachability and held nodes across many parameters of one
// network of at most 10 nodes, on the bit-parallel kernel's sets of domains.
//
// A parameter's flow is the kernel's (domain or boolean semantics); a node
// held at 0 exits down wherever it is 1 and never up, a node held at 1 the
// other way round, whatever its logic says.  Per parameter the reacher finds
// the Morse sets with the kernel and follows the flow backward from each by
// word-level closures:
//   - the weak basin of a Morse set M: the domains from which the flow can
//     reach M;
//   - its strict basin: those of the weak basin from which the flow can reach
//     no attractor (minimal Morse set) that M does not reach; for an
//     attractor, the domains from which the flow can reach it and no other.
// Nothing is shared between calls but the network's tables, so calls may run
// on any worker and give the same answer.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "batch/basins.h"
#include "batch/bit_kernel.h"
#include "batch/explicit_logic.h"
#include "parameter/parameter_graph.h"

class Reacher {
 public:
  // Which Morse sets a question names: kind (kMorseSet, kAttractor,
  // kFixedPoint, kCyclic) and the nodes it holds at 1 (one), at 0 (zero)
  // and asks to vary (vary), as bit masks.
  struct Target {
    unsigned kind = kAttractor;
    std::uint64_t one = 0, zero = 0, vary = 0;
  };
  static constexpr unsigned kMorseSet = 0, kAttractor = 1, kFixedPoint = 2, kCyclic = 3;

  // A Morse set of one parameter with its basins (see batch/basins.h).
  using Record = BasinRecord;

  // The network (specification text, or a file name without a colon), its
  // logic resources from logic_path, the semantics ("domain" or "boolean")
  // and the nodes held (node, value).  std::invalid_argument for an unknown
  // semantics, a network of more than 10 nodes or of a node with more than
  // one threshold, or a held node outside the network.
  // logic: per node the logic codes (hexadecimal truth tables) its digit
  // runs over, in place of the logic resources (see Sweeper).
  Reacher(std::string const& network_spec, std::string const& logic_path,
          std::string const& semantics = "domain",
          std::vector<std::pair<unsigned, unsigned>> const& held = {},
          std::optional<std::vector<std::vector<std::string>>> const& logic = {});

  unsigned long size() const;
  unsigned dimension() const;

  // Per index, its Morse sets (in the kernel's numbering) appended to
  // records and their number to counts; an index with more Morse sets than a
  // count holds (more than 254) gets count 255 and no records.
  // std::out_of_range for an index at or beyond size().  Safe to call from
  // several threads (calls run one at a time).
  void basins(std::vector<std::uint64_t> const& indices, std::vector<std::uint8_t>& counts,
              std::vector<Record>& records);

  // Per index one byte: bit 0 when from every domain of the subcube (nodes
  // of one_mask at 1, of zero_mask at 0) the flow can reach a Morse set of
  // target, bit 1 when it cannot avoid one, bit 2 when it can from some of
  // them.
  void reach(std::vector<std::uint64_t> const& indices, std::uint64_t one_mask,
             std::uint64_t zero_mask, Target const& target, std::vector<std::uint8_t>& answers);

  // The held nodes of control: every node and value (size 1), or every
  // pair of nodes and values (size 2), in order (node, value) ascending,
  // pairs by their first then their second member.
  std::vector<std::vector<std::pair<unsigned, unsigned>>> perturbations(unsigned size) const;
  // Per perturbation, of the indices given, in how many the perturbation
  // held on top of the reacher's own held nodes leaves attractors that all
  // meet target (and one at least), added into counts; failed is 0 (the
  // kernel holds the Morse sets of every perturbation).
  void control(std::vector<std::uint64_t> const& indices, Target const& target, unsigned size,
               std::vector<std::uint64_t>& counts, std::uint64_t& failed);
  // The same per parameter: how many perturbations work into counts, and
  // the numbers of those that work, ascending, appended to chosen.
  void control_each(std::vector<std::uint64_t> const& indices, Target const& target, unsigned size,
                    std::vector<std::uint8_t>& counts, std::vector<std::uint32_t>& chosen);

 private:
  // Points the kernel's exits at those of parameter index under the
  // reacher's holds and extra, and computes its Morse sets.
  void load(std::uint64_t index, std::vector<std::pair<unsigned, unsigned>> const& extra);
  // The Morse sets of the last load, whether each is an attractor, and
  // whether each meets target.
  void survey();
  bool meets(std::size_t x, Target const& target) const;
  // Whether the attractors of the last load all meet target (one at least).
  bool only(Target const& target) const;

  ParameterGraph graph_;
  // The logic codes per node and the number of parameters.
  std::vector<unsigned long> sizes_;
  unsigned long size_ = 0;
  unsigned D_ = 0, W_ = 0;
  bool boolean_ = false;
  std::vector<std::pair<unsigned, unsigned>> held_;
  std::vector<unsigned long> places_;
  std::unique_ptr<BitKernel> kernel_;
  // Per node and logic code, the domains that exit up and down; per node
  // the domains where it is 1 (for held nodes).
  std::vector<std::vector<std::uint64_t>> up_table_, down_table_;
  std::vector<std::vector<std::uint64_t>> high_;
  std::vector<std::vector<std::uint64_t>> held_up_, held_down_;
  std::vector<std::uint64_t const*> up_, down_;
  std::vector<std::uint64_t> zero_;
  std::string key_;
  std::vector<std::uint16_t> ids_;
  std::vector<std::uint64_t> all_, any_, rows_;
  std::vector<bool> minimal_;
  BasinWork basin_work_;
  std::mutex mutex_;
};
