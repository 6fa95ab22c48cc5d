// ParameterGraph: numbers every combinatorial parameter of a network.
//
// A parameter is one logic code and one threshold order per node.  Its number
// is a mixed-radix number: from least significant, the logic index of node 0
// to node D-1, then the order index of node 0 to node D-1.
#pragma once

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/handle.h"
#include "network/logic_parameter.h"
#include "network/network.h"
#include "network/order_parameter.h"
#include "network/parameter.h"

struct ParameterGraph_ {
  Network network_;
  unsigned long size_ = 0;
  unsigned long reorderings_ = 0;
  unsigned long fixedordersize_ = 0;
  std::vector<unsigned long> logic_place_values_;
  std::vector<unsigned long> order_place_values_;
  std::vector<std::vector<std::string>> factors_;
  std::vector<std::unordered_map<std::string, unsigned long>> factors_inv_;
  std::vector<unsigned long> logic_sizes_;
  std::vector<unsigned long> order_sizes_;

  // Decoded forms, built once and shared by every parameter handed out
  // (logic and order parameters are values whose bodies are never changed in
  // place).  Logic parameters are decoded on first use.
  std::vector<unsigned long> num_inputs_;
  mutable std::vector<std::vector<std::optional<LogicParameter>>> logic_parameters_;
  std::vector<std::vector<OrderParameter>> order_parameters_;
};

class ParameterGraph : public Handle<ParameterGraph_> {
 public:
  // The empty graph of the empty network.
  ParameterGraph();
  // The graph of a network over the logic resources of the process-wide
  // configuration's directory.
  explicit ParameterGraph(Network const& network);
  // The graph of a network over the logic resources under logic_path.
  ParameterGraph(Network const& network, std::string const& logic_path);

  // Rebuilds the graph from a network, reading each node's logic resource
  // under the configured path.  A parameter count beyond 64 bits throws
  // std::overflow_error.
  void assign(Network const& network);
  // The same, reading the logic resources under logic_path.
  void assign(Network const& network, std::string const& logic_path);

  unsigned long size() const;
  unsigned long dimension() const;
  // Node numbers at or beyond the dimension throw std::out_of_range.
  unsigned long logicsize(unsigned long i) const;
  unsigned long ordersize(unsigned long i) const;
  std::vector<std::string> const& factorgraph(unsigned long i) const;
  unsigned long fixedordersize() const;
  unsigned long reorderings() const;
  Network network() const;

  // The parameter with the given number; throws std::runtime_error when the
  // number is not below size().
  Parameter parameter(unsigned long index) const;

  // The number of a parameter, or not_found when it has none.  A parameter
  // with fewer nodes than the graph throws std::invalid_argument.
  unsigned long index(Parameter const& p) const;

  // Numbers of the neighbours of a parameter, ascending.  type is "pre" (or
  // empty), "codim1" or "fixedorder".
  std::vector<unsigned long> adjacencies(unsigned long index, std::string const& type) const;

  std::string str() const;

  static constexpr unsigned long not_found = static_cast<unsigned long>(-1);

 private:
  LogicParameter const& logic_parameter(unsigned long node, unsigned long code) const;
  // The mixed-radix number of per-node logic positions and order indices, or
  // not_found when it does not lie below size().
  unsigned long number(std::vector<unsigned long> const& logic_digits,
                       std::vector<OrderParameter> const& orders) const;
};
