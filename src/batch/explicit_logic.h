// ExplicitLogic: a parameter space given per node by a list of logic codes
// (hexadecimal truth tables over the node's inputs), in place of a parameter
// graph over logic resources.  Parameter i is the mixed-radix number whose
// digit of node 0 varies fastest; every order parameter is the one of a
// single threshold.  A node of any width (up to the logic codes' limit) and
// any function fits, so pinned nodes need no logic resource.
#pragma once

#include <string>
#include <vector>

#include "network/logic_parameter.h"
#include "network/network.h"
#include "network/order_parameter.h"
#include "network/parameter.h"

class ExplicitLogic {
 public:
  ExplicitLogic() = default;
  // std::invalid_argument (naming who) unless there is a non-empty list per
  // node of codes that fit its inputs; std::overflow_error when the space
  // has 2^64 parameters or more.
  ExplicitLogic(Network const& network, std::vector<std::vector<std::string>> const& codes,
                std::string const& who);

  unsigned long size() const { return size_; }
  unsigned long logicsize(unsigned long d) const { return codes_[d].size(); }
  // std::out_of_range unless index < size().
  Parameter parameter(unsigned long index) const;

 private:
  Network network_;
  std::vector<std::vector<LogicParameter>> codes_;
  std::vector<OrderParameter> order_;  // one threshold per node, built once
  unsigned long size_ = 0;
};
