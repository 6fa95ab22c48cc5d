// The attractors of one parameter of a network of up to 32 nodes, computed
// on sets of domains as bit words, without building the domain graph.
//
// Each node is given by its inputs and its truth table, so its width is
// bounded by the table alone (no logic resource is asked).  A set of the 2^D
// domains is 2^D / 64 words (one word below 6 nodes); per node a table of
// words, indexed by the node's inputs at or beyond dimension 6, gives the
// domains whose flow leaves through that node's threshold, and the exits of
// the nodes that fit in the memory granted are kept as whole sets.
//
// Edges are those of the domain graph: a domain exits through the threshold
// of node d when its value for d differs from the target of d there; two
// domains that exit into each other across one face get no edge (unless the
// semantics is boolean, which keeps both).  A domain without exits is a fixed
// point.  A domain whose exits all lead into such pairs has no edge at all
// (the flow is held at a wall) and is no Morse set; the domains from which
// every path ends there are dropped first, so that in what is left the
// minimal Morse sets are the strong components without an edge out.  These
// come from pivots: the forward closure of a pivot is its component exactly
// when the backward closure of the pivot within it is all of it; otherwise
// everything reaching the pivot is set aside and the next pivot is drawn
// from what the pivot reaches.  Closures run on work lists of words, each
// word expanded through its own dimensions at once.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

struct NodeRule {
  // The node's inputs (node numbers, at most 30 of them) and its truth
  // table: bit c of the table (word c / 64) is the target for the input
  // combination c, where bit t of c is the state of input t.
  std::vector<unsigned> inputs;
  std::vector<std::uint64_t> table;
};

struct AttractorSet {
  std::uint64_t all = 0;   // the AND of its domain numbers
  std::uint64_t any = 0;   // the OR of its domain numbers
  std::uint64_t size = 0;  // the number of its domains
};

struct BitAttractors {
  // The fixed points, ascending (at most max_listed of them), and how many
  // there are.
  std::vector<std::uint64_t> fixed_points;
  std::uint64_t fixed_point_count = 0;
  // The cyclic attractors, by their lowest domain (at most max_listed).
  std::vector<AttractorSet> cyclic;
  std::uint64_t cyclic_count = 0;
  // The walls of threshold states (node, AND and OR of the lower domains of
  // a connected group of faces), at most max_listed; none for boolean.
  std::vector<std::array<std::uint64_t, 3>> threshold_states;
  std::uint64_t threshold_state_count = 0;
  // How many nodes had their exits kept as whole sets.
  unsigned cached = 0;
};

// Bytes the computation needs at least for a network of D nodes with these
// rules (the sets it works on and every node's table of words); the exits
// kept as whole sets come on top, as far as the limit allows.
std::uint64_t bit_attractor_memory(unsigned D, std::vector<NodeRule> const& rules);

// The attractors of the network of D = rules.size() nodes (1 <= D <= 32).
// std::invalid_argument for rules that do not fit D, a memory_error when
// bit_attractor_memory exceeds memory_limit.
BitAttractors bit_attractors(std::vector<NodeRule> const& rules, bool boolean,
                             std::uint64_t memory_limit, std::size_t max_listed);
