/*
 * Combines a network with its logic and order parameters to tell where the flow leaves a domain
 * and to write the parameter as text. The wall queries turn the states of a node's inputs into a
 * combination code c and read one bit of its logic parameter, which is set when that combination
 * lies above the threshold. Constructors and parse() accept lists of any length, so the methods
 * that index them by node first call check_counts, and check_inputs where combinations matter.
 */
#include "network/parameter.h"

#include <algorithm>
#include <memory>
#include <stdexcept>

#include "common/checks.h"
#include "common/json.h"
#include "network/labelling.h"

namespace {

// Bit j of block c of a logic parameter, checked.
bool code_bit(LogicParameter const& lp, unsigned long c, unsigned long j) {
  // Bits are grouped by combination: with 2 outputs, c = 3 and j = 1 name bit 7. A sum that wraps
  // round would name some low bit, so it becomes the largest index instead.
  unsigned long k;
  if (__builtin_add_overflow(c * lp.numOutputs(), j, &k)) k = ~0UL;
  return lp.bit(k);
}

unsigned long output_at(std::vector<unsigned long> const& outs, unsigned long position) {
  // Positions can come from an order parameter that was parsed from an arbitrary list, so they may
  // lie outside the outputs.
  if (position >= outs.size())
    throw std::out_of_range("Output position " + std::to_string(position) + " is out of range (" +
                            std::to_string(outs.size()) + " outputs)");
  return outs[position];
}

}  // namespace

Parameter_::Parameter_() = default;

Parameter_::Parameter_(std::vector<LogicParameter> logic, std::vector<OrderParameter> order,
                       Network network)
    : logic_(std::move(logic)), order_(std::move(order)), network_(std::move(network)) {}

Parameter::Parameter() = default;

// Holds no logic or order parameters yet, so check_counts throws for a network with nodes until
// parse() has filled both lists.
Parameter::Parameter(Network const& network)
    : Handle<Parameter_>(std::make_shared<Parameter_>(std::vector<LogicParameter>(),
                                                      std::vector<OrderParameter>(), network)) {}

Parameter::Parameter(std::vector<LogicParameter> logic, std::vector<OrderParameter> order,
                     Network const& network)
    : Handle<Parameter_>(
          std::make_shared<Parameter_>(std::move(logic), std::move(order), network)) {}

std::vector<LogicParameter> const& Parameter::logic() const { return body().logic_; }

std::vector<OrderParameter> const& Parameter::order() const { return body().order_; }

Network Parameter::network() const { return body().network_; }

void Parameter::check_counts() const {
  unsigned long const D = body().network_.size();
  auto check = [D](std::size_t count, char const* what) {
    if (count != D)
      throw std::invalid_argument("Parameter has " + std::to_string(count) + " " + what +
                                  " parameters for a network of " + std::to_string(D) + " nodes");
  };
  check(body().logic_.size(), "logic");
  check(body().order_.size(), "order");
}

void Parameter::check_inputs() const {
  Network const& net = body().network_;
  for (unsigned long d = 0; d < net.size(); ++d)
    if (body().logic_[d].numInputs() != net.inputs(d).size())
      throw std::invalid_argument("Logic parameter of node " + std::to_string(d) + " has " +
                                  std::to_string(body().logic_[d].numInputs()) +
                                  " inputs, the node has " + std::to_string(net.inputs(d).size()));
}

std::vector<unsigned long> Parameter::labelling() const {
  Network const& net = body().network_;
  unsigned long const D = net.size();
  if (D > 32)
    throw std::invalid_argument("Cannot label a network of " + std::to_string(D) +
                                " nodes: label words hold at most 32 nodes");
  // Labels depend on the logic parameters alone, so a wrong number of order parameters is not
  // refused here. The count must be right before check_inputs, which indexes logic_ by node.
  if (body().logic_.size() != D) check_counts();
  check_inputs();
  if (net.input_patterns().size() != D)
    throw std::invalid_argument("Cannot label a network that was not completely read");
  return domain_labels(net, body().logic_);
}

// With inputs {2, 0}, a domain at 1 in dimension 2 and at 0 in dimension 0 gives c = 1: bits
// follow the input order, not the node numbers.
unsigned long Parameter::combination(unsigned long d, Domain const& domain) const {
  std::vector<unsigned long> const& ins = body().network_.inputs(d);
  unsigned long c = 0;
  for (std::size_t t = 0; t < ins.size(); ++t)
    if (domain[ins[t]] >= 1) c |= 1UL << t;
  return c;
}

void Parameter::check_domain(Domain const& domain) const {
  unsigned long const D = body().network_.size();
  check_counts();
  check_inputs();
  if (domain.size() < D)
    throw std::out_of_range("Domain has " + std::to_string(domain.size()) +
                            " dimensions, the network " + std::to_string(D) + " nodes");
}

bool Parameter::attracting(Domain const& domain) const {
  Network const& net = body().network_;
  unsigned long const D = net.size();
  // This comes before the checks, so an empty network gives true for whatever domain is passed.
  if (D == 0) return true;
  check_domain(domain);
  for (unsigned long i = 0; i < D; ++i) {
    unsigned long const c = combination(i, domain);
    LogicParameter const& lp = body().logic_[i];
    unsigned long const x = domain[i];
    unsigned long const thresholds = net.num_thresholds(i);
    // The lower wall of coordinate x is threshold x - 1, and a clear bit there means the flow goes
    // down through it. The upper wall is threshold x, where a set bit means it goes up. With one
    // threshold, a domain at x = 1 passes if bit 0 of its combination is set, and one at x = 0 if
    // it is clear.
    if (x >= 1 && x - 1 != thresholds && !code_bit(lp, c, x - 1)) return false;
    if (x + 1 != domain.limits()[i] && x != thresholds && code_bit(lp, c, x)) return false;
  }
  return true;
}

bool Parameter::absorbing(Domain const& domain, long d, long direction) const {
  Network const& net = body().network_;
  unsigned long const D = net.size();
  if (d < 0 || static_cast<unsigned long>(d) >= D)
    throw std::out_of_range("Dimension " + std::to_string(d) + " is out of range (size " +
                            std::to_string(D) + ")");
  check_domain(domain);
  unsigned long const node = static_cast<unsigned long>(d);
  unsigned long const x = domain[node];
  bool const lower = direction == -1;
  if (lower && x == 0) return false;
  // j is the threshold that forms the chosen wall. At x = 1 with one threshold the lower wall is j
  // = 0, while the upper one would be j = 1, which does not exist, so the answer there is false.
  unsigned long const j = lower ? x - 1 : x;
  if (j == net.num_thresholds(node)) return false;
  bool const bit = code_bit(body().logic_[node], combination(node, domain), j);
  return lower ? !bit : bit;
}

// Returns the node whose edge belongs to the given threshold of variable, or the network size,
// which is no node index, when variable has no outputs.
unsigned long Parameter::regulator(unsigned long variable, unsigned long threshold) const {
  Network const& net = body().network_;
  std::vector<unsigned long> const& outs = net.outputs(variable);
  check_counts();
  if (outs.empty()) return net.size();
  OrderParameter const& p = body().order_[variable];
  if (outs.size() == net.num_thresholds(variable)) return output_at(outs, p(threshold));
  // The position b of the self-regulation matters only when b < threshold,
  // so the search stops there.
  unsigned long const limit = std::min<unsigned long>(threshold, outs.size());
  // A self-edge at position b answers for thresholds b and b + 1, and later outputs move up by
  // one. If the ordered outputs of X are A, X, B, thresholds 0 to 3 give A, X, X, B. Because b <
  // threshold, threshold - 1 cannot wrap.
  for (unsigned long b = 0; b < limit; ++b)
    if (output_at(outs, p(b)) == variable) return output_at(outs, p(threshold - 1));
  return output_at(outs, p(threshold));
}

std::string Parameter::stringify() const {
  Network const& net = body().network_;
  check_counts();
  std::string text = "[";
  for (unsigned long i = 0; i < net.size(); ++i) {
    if (i) text += ",";
    text += "[\"" + net.name(i) + "\"," + body().logic_[i].stringify() + "," +
            body().order_[i].stringify() + "]";
  }
  return text + "]";
}

void Parameter::parse(std::string const& text) {
  // Parsing comes before the lists are cleared, so an exception here leaves the old parameters in
  // place.
  kvl::json::value const doc = kvl::json::parse(text);
  Parameter_& b = body();
  b.logic_.clear();
  b.order_.clear();
  kvl::json::translate([&] {
    // Each element has the form stringify() writes, [name, logic, order]. The name is not read, so
    // elements must come in node order; their number is not compared with the network here.
    kvl::json::for_each_element(doc, [&](kvl::json::value const& element) {
      b.logic_.emplace_back();
      b.order_.emplace_back();
      b.logic_.back().parse(kvl::json::dump(kvl::json::at(element, 1)));
      b.order_.back().parse(kvl::json::dump(kvl::json::at(element, 2)));
    });
  });
}

// Bit t of k selects the t-th input in factor order. For a node X with logic (A + B), k = 3 gives
// "p3 = W[A->X] + W[B->X] + b[X]" and k = 0 gives "p0 = b[X]". A node without inputs gets "B[X]"
// whatever k is.
std::string Parameter::input_polynomial(unsigned long k, unsigned long i) const {
  Network const& net = body().network_;
  std::vector<std::vector<unsigned long>> const& factors = net.logic(i);
  std::string text = "p" + std::to_string(k) + " = ";
  if (net.inputs(i).empty()) return text + "B[" + net.name(i) + "]";
  bool written = false;
  unsigned long t = 0;
  for (auto const& factor : factors) {
    bool first = true;
    for (unsigned long s : factor) {
      // The test t < 64 guards the shift, which is undefined from 64 on; inputs beyond that count
      // as not selected.
      if (t < 64 && ((k >> t) & 1UL)) {
        bool const activating = net.interaction(s, i);
        text += activating ? (first ? "" : " + ") : " - ";
        text += "W[" + net.name(s) + "->" + net.name(i) + "]";
        first = false;
        written = true;
      }
      ++t;
    }
  }
  if (written) text += " + ";
  return text + "b[" + net.name(i) + "]";
}

std::string Parameter::output_threshold(unsigned long j, unsigned long i) const {
  Network const& net = body().network_;
  return "t" + std::to_string(j) + " = T[" + net.name(i) + "->" +
         net.name(output_at(net.outputs(i), j)) + "]";
}

// Writes one line per node. A node X with one input, where bit 0 is clear and bit 1 set, gives "X
// : (p0, t0, p1)"; kind "T" puts the T[...] term in place of t0.
std::string Parameter::partialorders(std::string const& type) const {
  std::string const kind = type.empty() ? "t" : type;
  if (kind != "t" && kind != "T") throw std::runtime_error("Invalid threshold type!");
  check_counts();
  check_inputs();
  Network const& net = body().network_;
  // The text lists every input combination of every node: estimate it first
  // ("p" and up to 10 digits and ", " per combination), so that nodes with
  // very many inputs are refused before any work is done.
  unsigned long bytes = 0;
  for (unsigned long i = 0; i < net.size(); ++i)
    bytes += (1UL << net.inputs(i).size()) * 13 + net.name(i).size() + 64;
  kvl::check_memory(bytes, 1, "partialorders");
  std::string text;
  text.reserve(bytes);
  for (unsigned long i = 0; i < net.size(); ++i) {
    LogicParameter const& lp = body().logic_[i];
    unsigned long const combinations = 1UL << net.inputs(i).size();
    std::string threshold = net.outputs(i).empty() ? "t0 = T[" + net.name(i) + "->]"
                                                   : output_threshold(body().order_[i](0), i);
    // The first '=' is the one after the t symbol and stands before the node names, so a name that
    // contains '=' does not move the cut.
    std::size_t const eq = threshold.find('=');
    if (kind == "t") {
      threshold.erase(eq);
      threshold.erase(threshold.find_last_not_of(' ') + 1);
    } else {
      threshold.erase(0, eq + 1);
      threshold.erase(0, threshold.find_first_not_of(' '));
    }
    if (i) text += "\n";
    text += net.name(i) + " : (";
    // Combinations below the threshold, the threshold, those above it.
    bool first = true;
    // Appends the combinations on one side of the threshold in ascending order. It shares first
    // with the code around it, so no comma is written ahead of the first entry, even when no
    // combination lies below the threshold.
    auto const put = [&](bool above) {
      for (unsigned long c = 0; c < combinations; ++c) {
        if (lp.bit(c) != above) continue;
        text += first ? "p" : ", p";
        first = false;
        text += std::to_string(c);
      }
    };
    put(false);
    text += first ? "" : ", ";
    text += threshold;
    first = false;
    put(true);
    text += ")";
  }
  return text;
}
