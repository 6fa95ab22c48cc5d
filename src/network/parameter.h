// Parameter: one point of the combinatorial parameter space of a network, a
// logic parameter and an order parameter per node.
#pragma once

#include <string>
#include <vector>

#include "common/handle.h"
#include "network/domain.h"
#include "network/logic_parameter.h"
#include "network/network.h"
#include "network/order_parameter.h"

class Parameter_ {
 public:
  Parameter_();
  Parameter_(std::vector<LogicParameter> logic, std::vector<OrderParameter> order, Network network);

  std::vector<LogicParameter> logic_;
  std::vector<OrderParameter> order_;
  Network network_;
};

class Parameter : public Handle<Parameter_> {
 public:
  Parameter();
  explicit Parameter(Network const& network);
  Parameter(std::vector<LogicParameter> logic, std::vector<OrderParameter> order,
            Network const& network);

  std::vector<LogicParameter> const& logic() const;
  std::vector<OrderParameter> const& order() const;
  Network network() const;

  // One label word per domain: bit d when the flow leaves through the lower
  // face of dimension d, bit D + d through the upper face.
  std::vector<unsigned long> labelling() const;
  // Whether the flow leaves the domain through none of its walls: exactly
  // when the domain is a fixed point of the domain graph.
  bool attracting(Domain const& domain) const;
  // Whether the flow leaves the domain through the wall of dimension d on the
  // side given by direction (-1: the lower wall; anything else: the upper
  // wall), as the labelling says.
  bool absorbing(Domain const& domain, long d, long direction) const;
  unsigned long regulator(unsigned long variable, unsigned long threshold) const;
  std::string stringify() const;
  void parse(std::string const& text);

  // Symbolic descriptions.
  std::string input_polynomial(unsigned long k, unsigned long i) const;
  std::string output_threshold(unsigned long j, unsigned long i) const;
  std::string partialorders(std::string const& type) const;

 private:
  // Throw std::invalid_argument unless there is one logic and one order
  // parameter per node, or unless each logic parameter has its node's number
  // of inputs.
  void check_counts() const;
  void check_inputs() const;
  // The combination code of node d at the domain, read as the labelling reads
  // it: bit t set when input t of d lies above its (one) threshold.
  unsigned long combination(unsigned long d, Domain const& domain) const;
  // Throw std::out_of_range unless the domain has a coordinate per node.
  void check_domain(Domain const& domain) const;
};
