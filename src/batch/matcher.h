// Matcher: a pattern of extrema checked against the cyclic attractors of many
// parameters of one network in one call.
//
// For every parameter asked for, the matcher builds the domain graph, finds
// its attractors (Morse sets with nothing below them) that hold more than one
// domain, and counts those in which the pattern happens along a cycle.
//
// The extrema come from the rules: along an edge that crosses the threshold
// of node d, every node c whose target (its logic value) differs between the
// two domains has an extremum there, a maximum when c's target goes from
// high to low and a minimum when it goes from low to high; an edge whose
// crossing changes no target has none.  One crossing can give several
// extrema at once (d regulates several nodes); the pattern may take them in
// any order, each at most once.  A domain agrees with a stage of the pattern
// as in the library's matching: every direction its label gives is allowed
// there.  Nothing is shared between calls but the parameter graph and the
// pattern graph, so calls may run on any worker and give the same answer.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "batch/explicit_logic.h"
#include "network/network.h"
#include "parameter/parameter_graph.h"
#include "pattern/pattern.h"
#include "pattern/pattern_graph.h"

class Matcher {
 public:
  // The network (specification text, or a file name without a colon), its
  // logic resources from the directory logic_path, and the pattern as its
  // JSON document.  std::invalid_argument when the pattern's dimension is not
  // the network's size or an event names no node.
  // logic: per node the logic codes (hexadecimal truth tables) its digit
  // runs over, in place of the logic resources (see ExplicitLogic).
  Matcher(std::string const& network_spec, std::string const& logic_path,
          std::string const& pattern_json,
          std::optional<std::vector<std::vector<std::string>>> const& logic = {});

  unsigned long size() const;

  // For each index: cyclic attractors (capped at 255) into cyclic, and those
  // of them in which the pattern matches along a cycle (capped at 255) into
  // matches.  std::out_of_range for an index at or beyond size().  Safe to
  // call from several threads (calls run one at a time).
  void run(std::vector<std::uint64_t> const& indices, std::vector<std::uint8_t>& cyclic,
           std::vector<std::uint8_t>& matches);

  // The edges of one attractor as the matcher sees them, for inspection:
  // per domain of the attractor (ascending domain numbers) its label word,
  // and per edge (source domain, target domain, extremum word: bit c for a
  // maximum of node c, bit D + c for a minimum).  Attractors are numbered as
  // run() meets them.  std::out_of_range for an index or attractor past the
  // end.
  void attractor_edges(std::uint64_t index, unsigned long attractor,
                       std::vector<std::uint64_t>& domains, std::vector<std::uint64_t>& labels,
                       std::vector<std::uint64_t>& edges);

 private:
  ParameterGraph graph_;
  // The explicit logic codes, when given, number the parameters.
  std::optional<ExplicitLogic> logic_;
  unsigned long size_ = 0;
  Parameter parameter(std::uint64_t index) const;
  Pattern pattern_;
  PatternGraph pattern_graph_;
  std::mutex mutex_;
};
