/*
 * Converts both ways between parameters and their numbers. assign loads one list of codes per
 * node, multiplies the list sizes into the graph's size and installs the finished body, which the
 * const methods then read. parameter peels a number into digits with % and /, while index finds
 * the digits by code text and passes them to number, which sums digits times place values.
 * adjacencies decodes one parameter, changes one node at a time and renumbers the outcome,
 * dropping neighbours that have no number in the graph.
 */
#include "parameter/parameter_graph.h"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <utility>

#include "parameter/configuration.h"
#include "parameter/logic_resource.h"

namespace {

// a * b + c in 64 bits; false when the true value does not fit.
bool multiply_add(unsigned long a, unsigned long b, unsigned long c, unsigned long& out) {
  unsigned long product;
  // The operands are passed by value, so out may be the same variable as a or c, as radix_product
  // and number rely on. After a failure out must not be used.
  return !__builtin_mul_overflow(a, b, &product) && !__builtin_add_overflow(product, c, &out);
}

// Place values of a mixed-radix number: 1, r0, r0*r1, ... (wrapping is
// harmless: it only happens when a later radix is 0 and nothing is numbered).
std::vector<unsigned long> place_values(std::vector<unsigned long> const& radices) {
  std::vector<unsigned long> places(radices.size());
  unsigned long place = 1;
  // Each place is stored before its own radix is multiplied in: radices 3, 4, 2 give places 1, 3,
  // 12.
  for (std::size_t i = 0; i < radices.size(); ++i) {
    places[i] = place;
    place *= radices[i];
  }
  return places;
}

[[noreturn]] void throw_too_many() {
  throw std::overflow_error("ParameterGraph: the number of parameters does not fit in 64 bits");
}

// Product of the radices; std::overflow_error when the count of numbers they
// span does not fit in 64 bits (a zero radix spans none, whatever the rest).
unsigned long radix_product(std::vector<unsigned long> const& radices) {
  // Zeros are looked for first, because the other radices could overflow before the loop reached
  // the zero and throw for a product that is really 0.
  if (std::find(radices.begin(), radices.end(), 0UL) != radices.end()) return 0;
  unsigned long product = 1;
  for (unsigned long r : radices)
    if (!multiply_add(product, r, 0, product)) throw_too_many();
  return product;
}

void check_node(unsigned long i, unsigned long dimension, char const* operation) {
  if (i >= dimension)
    throw std::out_of_range(std::string("ParameterGraph::") + operation + " node " +
                            std::to_string(i) + " is out of range (dimension " +
                            std::to_string(dimension) + ")");
}

// Bit k of a logic parameter's table; positions beyond the table read as off.
bool table_bit(LogicParameter const& logic, unsigned long k) {
  return k < logic.num_bits() && logic.bit(k);
}

// Whether an adjacent order passes the codimension-one test against the
// current order and the node's logic parameter.
bool codimension_one(OrderParameter const& adjacent, OrderParameter const& current,
                     LogicParameter const& logic) {
  std::vector<unsigned long> const& from = current.permutation();
  std::vector<unsigned long> const& to = adjacent.permutation();
  if (from.empty()) throw std::runtime_error("Invalid adjacent order!");
  // The positions where the two permutations disagree. Exactly two are accepted, as one swap
  // leaves: [0,1,2] against [1,0,2] gives 0 and 1.
  std::vector<unsigned long> differ;
  for (std::size_t k = 0; k < std::min(from.size(), to.size()); ++k)
    if (from[k] != to[k]) differ.push_back(k);
  if (differ.size() != 2) throw std::runtime_error("Invalid adjacent order!");
  // K is the smaller position, so once K + t has passed the end of the table, M + t has too. With
  // K = 0, M = 1 and n = 2 the loop compares bits 0 and 1, 1 and 2, 2 and 3, 3 and 4.
  unsigned long const K = differ[0], M = differ[1];
  unsigned long const n = logic.numInputs();
  // Shifting a 64-bit value by 64 or more is undefined, hence the cap; the loop's test against
  // num_bits still ends the walk.
  unsigned long const span = n < 64 ? 1UL << n : std::numeric_limits<unsigned long>::max();
  // Past the end of the table both bits read as off, so the walk can stop there.
  for (unsigned long t = 0; t < span && K + t < logic.num_bits(); ++t)
    if (table_bit(logic, K + t) != table_bit(logic, M + t)) return false;
  return true;
}

}  // namespace

ParameterGraph::ParameterGraph() = default;

ParameterGraph::ParameterGraph(Network const& network) { assign(network); }

ParameterGraph::ParameterGraph(Network const& network, std::string const& logic_path) {
  assign(network, logic_path);
}

void ParameterGraph::assign(Network const& network) {
  assign(network, configuration()->get_path());
}

void ParameterGraph::assign(Network const& network, std::string const& logic_path) {
  // The new body is filled aside and installed as the last step, so an exception from a resource
  // file or an overflow leaves the graph's present body in place.
  auto fresh = std::make_shared<ParameterGraph_>();
  ParameterGraph_& g = *fresh;
  g.network_ = network;
  unsigned long const D = network.size();
  for (unsigned long i = 0; i < D; ++i) {
    g.order_sizes_.push_back(1);  // one threshold per node: one order
    LogicResource resource = load_logic_resource(network, i, logic_path);
    // The size has to be taken before the next line moves the codes away.
    g.logic_sizes_.push_back(resource.codes.size());
    g.factors_.push_back(std::move(resource.codes));
    g.factors_inv_.push_back(std::move(resource.positions));
    g.num_inputs_.push_back(network.inputs(i).size());
  }
  g.reorderings_ = radix_product(g.order_sizes_);
  g.fixedordersize_ = radix_product(g.logic_sizes_);
  // An empty network has two empty products, so its size is 1; a node without codes makes the size
  // 0.
  if (!multiply_add(g.fixedordersize_, g.reorderings_, 0, g.size_)) throw_too_many();
  g.logic_place_values_ = place_values(g.logic_sizes_);
  g.order_place_values_ = place_values(g.order_sizes_);
  g.logic_parameters_.resize(D);
  g.order_parameters_.resize(D);
  for (unsigned long i = 0; i < D; ++i) {
    // Makes one empty slot per code. logic_parameter fills a slot when it is first asked for, so
    // building the graph decodes no logic codes.
    g.logic_parameters_[i].resize(g.logic_sizes_[i]);
    for (unsigned long o = 0; o < g.order_sizes_[i]; ++o)
      g.order_parameters_[i].emplace_back(1UL, o);
  }
  install(std::move(fresh));
}

unsigned long ParameterGraph::size() const { return body().size_; }

unsigned long ParameterGraph::dimension() const { return body().factors_.size(); }

unsigned long ParameterGraph::logicsize(unsigned long i) const {
  check_node(i, dimension(), "logicsize");
  return body().logic_sizes_[i];
}

unsigned long ParameterGraph::ordersize(unsigned long i) const {
  check_node(i, dimension(), "ordersize");
  return body().order_sizes_[i];
}

// The reference points into the graph's body; nothing is copied.
std::vector<std::string> const& ParameterGraph::factorgraph(unsigned long i) const {
  check_node(i, dimension(), "factorgraph");
  return body().factors_[i];
}

unsigned long ParameterGraph::fixedordersize() const { return body().fixedordersize_; }

unsigned long ParameterGraph::reorderings() const { return body().reorderings_; }

Network ParameterGraph::network() const { return body().network_; }

// Neither argument is range-checked: code must be below the node's logic size, which parameter
// ensures by taking a remainder.
LogicParameter const& ParameterGraph::logic_parameter(unsigned long node,
                                                      unsigned long code) const {
  ParameterGraph_ const& g = body();
  std::optional<LogicParameter>& slot = g.logic_parameters_[node][code];
  if (!slot) slot.emplace(g.num_inputs_[node], 1UL, g.factors_[node][code]);
  return *slot;
}

Parameter ParameterGraph::parameter(unsigned long index) const {
  ParameterGraph_ const& g = body();
  // This test also protects the divisions below: if some node has no codes, size_ is 0 and every
  // index is refused before a zero divisor is used.
  if (index >= g.size_) throw std::runtime_error("ParameterGraph::parameter Index out of bounds");
  unsigned long L = index % g.fixedordersize_;
  unsigned long O = index / g.fixedordersize_;
  unsigned long const D = dimension();
  std::vector<LogicParameter> logic;
  std::vector<OrderParameter> order;
  logic.reserve(D);
  order.reserve(D);
  // Node 0 is the least significant digit. With logic sizes 3 and 4, index 7 gives node 0 the
  // digit 7 % 3 = 1, leaves 7 / 3 = 2, and gives node 1 the digit 2; number restores 1 * 1 + 3 * 2
  // = 7.
  for (unsigned long i = 0; i < D; ++i) {
    logic.push_back(logic_parameter(i, L % g.logic_sizes_[i]));
    L /= g.logic_sizes_[i];
    order.push_back(g.order_parameters_[i][O % g.order_sizes_[i]]);
    O /= g.order_sizes_[i];
  }
  return Parameter(std::move(logic), std::move(order), g.network_);
}

unsigned long ParameterGraph::number(std::vector<unsigned long> const& logic_digits,
                                     std::vector<OrderParameter> const& orders) const {
  ParameterGraph_ const& g = body();
  // L cannot overflow as long as each logic digit is below its node's logic size, which holds for
  // digits taken from factors_inv_. orders needs at least as many entries as logic_digits.
  unsigned long L = 0, O = 0;
  for (std::size_t i = 0; i < logic_digits.size(); ++i)
    L += g.logic_place_values_[i] * logic_digits[i];  // below fixedordersize_
  // Order indices are taken as they stand and may be large: a number whose
  // true value exceeds 64 bits lies beyond the graph.
  for (std::size_t i = 0; i < logic_digits.size(); ++i)
    if (!multiply_add(g.order_place_values_[i], orders[i].index(), O, O)) return not_found;
  unsigned long result;
  // assign gives each node one order, so size_ equals fixedordersize_ and an order index of 1 or
  // more lands outside: with 12 logic combinations, O = 1 gives at least 12, which is not below
  // 12.
  if (!multiply_add(g.fixedordersize_, O, L, result) || result >= g.size_) return not_found;
  return result;
}

unsigned long ParameterGraph::index(Parameter const& p) const {
  ParameterGraph_ const& g = body();
  unsigned long const D = dimension();
  // With no nodes there are no digits to look up, so the sole parameter of a graph of size 1 is
  // number 0.
  if (D == 0) return g.size_ != 0 ? 0 : not_found;
  std::vector<LogicParameter> const& logic = p.logic();
  std::vector<OrderParameter> const& order = p.order();
  // Checked before any node is indexed. A parameter with more nodes than the graph is accepted,
  // and the extra nodes are ignored.
  if (p.network().size() < D || logic.size() < D || order.size() < D)
    throw std::invalid_argument("ParameterGraph::index Parameter has fewer nodes than the graph");
  std::vector<unsigned long> digits(D);
  for (unsigned long i = 0; i < D; ++i) {
    // The match is by exact text, so a code counts as present when the list spells it just as
    // hex() does. For a code listed twice the last position wins, so index(parameter(k)) can
    // differ from k.
    auto found = g.factors_inv_[i].find(logic[i].hex());
    if (found == g.factors_inv_[i].end()) return not_found;
    digits[i] = found->second;
  }
  return number(digits, order);
}

std::vector<unsigned long> ParameterGraph::adjacencies(unsigned long index,
                                                       std::string const& type) const {
  // The type is settled before the index is decoded, so an unknown type is reported even when the
  // index is out of range too.
  std::string const kind = type.empty() ? "pre" : type;
  if (kind != "pre" && kind != "fixedorder" && kind != "codim1")
    throw std::runtime_error("Invalid adjacency type!");
  ParameterGraph_ const& g = body();
  Parameter const p = parameter(index);
  std::vector<LogicParameter> const& logic = p.logic();
  std::vector<OrderParameter> order = p.order();
  unsigned long const D = dimension();
  // The digits of the parameter as `index` finds them (a code listed twice
  // stands at its last position).
  std::vector<unsigned long> digits(D);
  for (unsigned long v = 0; v < D; ++v) digits[v] = g.factors_inv_[v].at(logic[v].hex());

  std::vector<unsigned long> result;
  auto append = [&result](unsigned long neighbour) {
    if (neighbour != not_found) result.push_back(neighbour);
  };
  // Order moves: one node's order is replaced while all logic digits stay. "codim1" keeps those
  // that pass codimension_one, "pre" tries them all.
  if (kind != "fixedorder") {
    for (unsigned long v = 0; v < D; ++v) {
      OrderParameter const current = order[v];
      for (OrderParameter const& o : current.adjacencies()) {
        if (kind == "codim1" && !codimension_one(o, current, logic[v])) continue;
        order[v] = o;
        append(number(digits, order));
      }
      // Put back so that the next node's neighbours differ from the parameter in that node alone.
      order[v] = current;
    }
  }
  // Logic moves, made for all three types: one node's digit is replaced while the orders stay as
  // decoded.
  for (unsigned long v = 0; v < D; ++v) {
    unsigned long const own = digits[v];
    for (LogicParameter const& l : logic[v].adjacencies()) {
      auto found = g.factors_inv_[v].find(l.hex());
      // An adjacent code absent from the node's list has no digit, so it gives no neighbour.
      if (found == g.factors_inv_[v].end()) continue;
      digits[v] = found->second;
      append(number(digits, order));
    }
    digits[v] = own;
  }
  // Neighbours were collected node by node, not in numeric order. Sorting does not remove equal
  // numbers.
  std::sort(result.begin(), result.end());
  return result;
}

std::string ParameterGraph::str() const {
  return "(ParameterGraph: " + std::to_string(size()) + " parameters, " +
         std::to_string(dimension()) + " nodes)";
}
