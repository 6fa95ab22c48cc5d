// The bit-parallel kernel of the batch sweep, for networks of at most 10
// nodes: a set of the 2^D domains is W = max(1, 2^D / 64) words (1, 2, 4,
// 8 or 16), bit x of the set standing for domain x.
//
// Per node and logic code, the domains whose flow leaves up (down) through
// that node's threshold are precomputed once; a parameter gathers them
// instead of labelling domains.  From these sets the kernel finds the Morse
// sets: the fixed points are the domains without an exit; a cycle of the
// hypercube crosses each dimension it moves in both ways, so only dimensions
// with edges both ways can carry one, the others are dropped and domains
// without a way in or out trimmed; what remains splits into strong
// components by forward and backward closures, and the order follows from
// the forward closure of each cyclic Morse set.  The result is an exact key
// (fixed points; per cyclic Morse set the AND and OR of its domains and what
// it reaches; the threshold faces of self-regulating nodes): parameters with
// equal keys have equal Morse graphs and facts, unless their tie-broken order
// depends on how the Morse sets were numbered, which the sweeper finds out
// when it meets the key first.  For such keys the kernel follows the
// depth-first walk of the library's strong components on its own sets, as
// far as the Morse sets that count; and for a key not met before it hands
// the sweeper its Morse sets and their order, from which the Morse graph is
// built.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class BitKernel {
 public:
  virtual ~BitKernel() = default;
  // Appends the key of the parameter whose node d leaves up through the
  // domains up[d] and down through down[d] (W words each) to key, whatever
  // the number of its Morse sets.
  virtual void key(std::uint64_t const* const* up, std::uint64_t const* const* down,
                   std::string& key) = 0;

  // Morse sets of the last key (the cyclic Morse set j as j, a fixed point
  // as 0x8000 + the domain) as the depth-first walk of the library's strong
  // components meets them, into met.  Of two Morse sets neither of which
  // reaches the other, the one met first is completed first and numbered
  // after the other.
  // Without classes: every Morse set, in the order of that walk's numbering
  // (which the key and this list fix).  With classes (per cyclic Morse set
  // its class, kNoClass for none): the cyclic Morse sets of each class,
  // classes ascending, each in the order met.
  virtual void walk(std::uint8_t const* classes, std::vector<std::uint16_t>& met) = 0;
  static constexpr std::uint8_t kNoClass = 0xFF;

  // The number of Morse sets of the last key.
  virtual std::size_t morse_sets() const = 0;

  // Every Morse set of the last key (named as walk names them) in a
  // topological order that the key alone fixes.
  virtual void numbering(std::vector<std::uint16_t>& ids) = 0;
  // Sets bit y of row x (rows of words words each, from rows on), for x and
  // y below n, when Morse set ids[x] reaches Morse set ids[y] (x != y).
  virtual void reach_rows(std::uint16_t const* ids, std::size_t n, std::size_t words,
                          std::uint64_t* rows) = 0;
  // The groups of threshold states of the last key, as the sweeper's facts
  // list them (node, AND and OR of the lower domains), unsorted; none for
  // the boolean semantics.
  virtual void threshold_groups(std::vector<std::array<std::uint64_t, 3>>& groups) const = 0;
  // The AND and the OR of the domain numbers of Morse set x of the last key.
  virtual void bounds(unsigned x, std::uint64_t& all, std::uint64_t& any) const = 0;

  // Closures over the edges of the last key, on sets of W words in place.
  // The domains of Morse set x (named as walk names them), into set.
  virtual void domains(unsigned x, std::uint64_t* set) const = 0;
  // The domains the flow can reach from Morse set x (x's own included).
  virtual void reached(unsigned x, std::uint64_t* set) const = 0;
  // The domains where the flow stops without a fixed point: they exit, but
  // only across faces whose neighbour exits back (none for boolean).
  virtual void dead_ends(std::uint64_t* set) const = 0;
  // set grows to every domain from which the flow can reach it.
  virtual void reaching(std::uint64_t* set) const = 0;
  // set grows to every domain from which the flow cannot avoid it: every
  // edge out of such a domain leads into the set, and it has one at least.
  virtual void inevitable(std::uint64_t* set) const = 0;

  // A kernel for a network of D nodes (1 <= D <= kMaxDimension); boolean
  // keeps edges between domains that exit into each other; self_regulating
  // lists the nodes whose threshold faces count (domain semantics only).
  static std::unique_ptr<BitKernel> make(unsigned D, bool boolean,
                                         std::vector<unsigned long> const& self_regulating);
  // Words per set of domains.
  static unsigned words(unsigned D) { return D <= 6 ? 1U : 1U << (D - 6); }
  static constexpr unsigned kMaxDimension = 10;
};
