/*
 * Turns specification text into the node and edge tables of a network and answers queries on them.
 * Both load and assign_specification take a body from renew(), store the text in it and run
 * parse(). Since parse() appends to names_, essential_ and the edge tables without clearing them,
 * it needs a body where these are empty. It numbers the nodes in line order before it reads any
 * logic, because logic may name a node of a later line; inputs_, outputs_, output_order_ and the
 * input patterns then follow from logic_.
 */
#include "network/network.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <stdexcept>

#include "common/checks.h"
#include "common/text_file.h"

namespace {

// A line of a specification file names one node and its inputs; a longer
// line (a device or a binary file read by mistake) is refused at once.
constexpr std::size_t kMaxSpecificationLine = std::size_t(1) << 24;

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Splits text at a separator; an empty piece after a trailing separator (or
// an empty text) is not a piece.
std::vector<std::string> split(std::string const& text, char separator) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t stop = text.find(separator, start);
    if (stop == std::string::npos) stop = text.size();
    pieces.push_back(text.substr(start, stop - start));
    // An empty piece between two separators is kept: "X::E" gives "X", "" and "E", so later fields
    // keep their position.
    start = stop + 1;
  }
  return pieces;
}

// For inputs {2, 7} and D = 8, input 2 sets low_bits to 1, and input 7 sets high_bits to 2 and
// adds high dimension 1. The two low masks hold the positions whose bit 2 is 0 and those whose bit
// 2 is 1.
InputPattern make_input_pattern(std::vector<unsigned long> const& inputs, unsigned long D) {
  InputPattern p;
  std::vector<unsigned long> low_dims;
  for (std::size_t t = 0; t < inputs.size(); ++t) {
    if (inputs[t] < 6) {
      p.low_bits |= 1UL << t;
      low_dims.push_back(inputs[t]);
    } else {
      p.high_bits |= 1UL << t;
      p.high_dims.push_back(static_cast<unsigned char>(inputs[t] - 6));
    }
  }
  // Below 6 dimensions the grid is smaller than one block, so the masks leave out positions that
  // are no domain: D = 3 fills positions 0 to 7.
  unsigned long const block = D < 6 ? 1UL << D : 64;
  p.low_masks.assign(1UL << low_dims.size(), 0);
  for (unsigned long x = 0; x < block; ++x) {
    unsigned long rank = 0;
    for (std::size_t k = 0; k < low_dims.size(); ++k) rank |= ((x >> low_dims[k]) & 1UL) << k;
    p.low_masks[rank] |= 1ULL << x;
  }
  return p;
}

}  // namespace

Network::Network() = default;

Network::Network(std::string const& s) { assign(s); }

void Network::load(std::string const& filename) {
  Network_& b = renew();
  std::optional<std::string> text = kvl::read_text_file(
      filename, "Network specification file", kvl::kMaxTextFileBytes, kMaxSpecificationLine);
  if (!text) throw std::runtime_error("Problem loading network specification file " + filename);
  kvl::check_utf8(*text, "Network specification");
  // Every line ends with a line feed, also a last one that had none.
  b.specification_ = std::move(*text);
  if (!b.specification_.empty() && b.specification_.back() != '\n') b.specification_ += '\n';
  parse();
}

void Network::assign(std::string const& s) {
  // An empty string has no colon and goes to load as well, and a path that contains a colon has to
  // be passed to load directly.
  if (s.find(':') == std::string::npos) {
    load(s);
    return;
  }
  assign_specification(s);
}

void Network::assign_specification(std::string const& text) {
  kvl::check_utf8(text, "Network specification");
  renew().specification_ = text;
  parse();
}

void Network::parse() {
  Network_& b = body();
  // With the quotes gone from the text, no node name can end the quoted identifiers that
  // graphviz() writes.
  b.specification_.erase(std::remove(b.specification_.begin(), b.specification_.end(), '"'),
                         b.specification_.end());

  // Node lines.
  std::vector<std::string> logic_text;
  std::unordered_map<std::string, bool> essential_by_name;
  for (std::string const& line : split(b.specification_, '\n')) {
    std::vector<std::string> fields = split(line, ':');
    if (fields.empty()) continue;
    std::string name = fields[0];
    name.erase(std::remove_if(name.begin(), name.end(), is_blank), name.end());
    if (name.empty() || name[0] == '.' || name[0] == '@') continue;
    b.names_.push_back(name);
    // A line without logic gets a blank, which yields no token and so a node without inputs.
    logic_text.push_back(fields.size() >= 2 ? fields[1] : std::string(" "));
    // The presence of a third field counts, not its content: "X : A : E" has three pieces, "X : A
    // :" two, as split drops the empty end.
    essential_by_name[name] = fields.size() >= 3;
  }
  unsigned long const D = b.names_.size();
  for (unsigned long i = 0; i < D; ++i) {
    b.index_by_name_[b.names_[i]] = i;
    b.essential_.push_back(essential_by_name[b.names_[i]]);
  }
  b.inputs_.resize(D);
  b.outputs_.resize(D);
  b.logic_.resize(D);
  b.num_thresholds_.assign(D, 1);

  // Logic of each node: a product of sums.
  for (unsigned long t = 0; t < D; ++t) {
    // Puts activating inputs before repressing ones, each group by node index. It reads
    // edge_sign_, so the signs must be stored before a factor is sorted.
    auto sort_factor = [&](std::vector<unsigned long>& factor) {
      std::sort(factor.begin(), factor.end(), [&](unsigned long x, unsigned long y) {
        bool const ax = b.edge_sign_[{x, t}], ay = b.edge_sign_[{y, t}];
        return ax != ay ? !ax : x < y;
      });
    };
    std::vector<std::vector<unsigned long>> factors;
    std::vector<unsigned long> factor;
    std::string token;
    bool activating = true;
    bool sum_continues = true;
    // Adds the finished token to the current sum, or closes that sum and opens a new factor if no
    // '+' or '-' came since the last token. In "(A + B) ~C" the '+' keeps B with A; C follows
    // without one, so {A, B} is stored and C starts a factor of its own, marked repressing by the
    // '~'.
    auto end_token = [&] {
      if (!sum_continues) {
        sort_factor(factor);
        factors.push_back(std::move(factor));
        factor.clear();
      }
      auto it = b.index_by_name_.find(token);
      if (it == b.index_by_name_.end())
        throw std::runtime_error(
            "Problem parsing network specification file:  Invalid input variable " + token);
      factor.push_back(it->second);
      b.edge_sign_[{it->second, t}] = activating;
      token.clear();
      activating = true;
      sum_continues = false;
    };
    for (char c : logic_text[t]) {
      if (c != ' ' && c != '\t' && c != '(' && c != ')' && c != '+' && c != '-' && c != '~') {
        token += c;
        continue;
      }
      // The pending token ends before the character takes effect, because end_token resets both
      // flags: in "A~B" the '~' must apply to B and not to A.
      if (!token.empty()) end_token();
      if (c == '-' || c == '~') activating = false;
      if (c == '+' || c == '-') sum_continues = true;
    }
    if (!token.empty()) end_token();
    if (!factor.empty()) {
      sort_factor(factor);
      factors.push_back(std::move(factor));
    }

    std::vector<unsigned long> all;
    for (auto const& f : factors) all.insert(all.end(), f.begin(), f.end());
    std::sort(all.begin(), all.end());
    // edge_sign_ and output_order_ hold one entry per (source, target) pair, so an input may occur
    // once in the whole logic of a node.
    if (std::adjacent_find(all.begin(), all.end()) != all.end())
      throw std::runtime_error(
          "Problem parsing network specification file: Repeated inputs in logic");

    // Shorter factors come first, equal lengths by their largest node index. No factor is empty,
    // so max_element has an element to point to, and no two share an input, so there are no ties
    // and the result does not depend on the order in which the factors were written.
    std::sort(factors.begin(), factors.end(),
              [](std::vector<unsigned long> const& x, std::vector<unsigned long> const& y) {
                if (x.size() != y.size()) return x.size() < y.size();
                return *std::max_element(x.begin(), x.end()) <
                       *std::max_element(y.begin(), y.end());
              });
    b.logic_[t] = std::move(factors);
  }

  // Derived tables.
  for (unsigned long t = 0; t < D; ++t)
    for (auto const& f : b.logic_[t])
      for (unsigned long s : f) {
        // Inputs are the factors laid end to end, so bit t of an input combination belongs to the
        // t-th input met when walking logic_. Targets are visited in ascending order, which leaves
        // each outputs_ list ascending.
        b.inputs_[t].push_back(s);
        b.outputs_[s].push_back(t);
        b.output_order_[{s, t}] = b.outputs_[s].size() - 1;
      }
  // This comes last, so a parse that throws earlier leaves the patterns empty although names_ is
  // filled; Parameter::labelling compares the two sizes to detect that.
  if (D <= 32)
    for (unsigned long t = 0; t < D; ++t)
      b.input_patterns_.push_back(make_input_pattern(b.inputs_[t], D));
}

void Network::check_node(unsigned long i) const {
  kvl::check_index(i, body().names_.size(), "Node index");
}

unsigned long Network::size() const { return body().names_.size(); }

unsigned long Network::index(std::string const& name) const {
  auto it = body().index_by_name_.find(name);
  if (it == body().index_by_name_.end())
    throw std::invalid_argument("Network has no node named " + name);
  return it->second;
}

std::string const& Network::name(unsigned long i) const {
  check_node(i);
  return body().names_[i];
}

std::vector<unsigned long> const& Network::inputs(unsigned long i) const {
  check_node(i);
  return body().inputs_[i];
}

std::vector<unsigned long> const& Network::outputs(unsigned long i) const {
  check_node(i);
  return body().outputs_[i];
}

std::vector<std::vector<unsigned long>> const& Network::logic(unsigned long i) const {
  check_node(i);
  return body().logic_[i];
}

bool Network::essential(unsigned long i) const {
  check_node(i);
  return body().essential_[i];
}

namespace {

// Looks up with find, which unlike operator[] does not insert a missing edge; the reference
// returned points into the map.
template <class Map>
auto const& edge_entry(Map const& map, unsigned long source, unsigned long target) {
  auto it = map.find({source, target});
  if (it == map.end())
    throw std::invalid_argument("Network has no edge from node " + std::to_string(source) +
                                " to node " + std::to_string(target));
  return it->second;
}

}  // namespace

bool Network::interaction(unsigned long source, unsigned long target) const {
  check_node(source);
  check_node(target);
  return edge_entry(body().edge_sign_, source, target);
}

bool Network::pos_edge_blowup() const { return body().pos_edge_blowup_; }

unsigned long Network::num_thresholds(unsigned long i) const {
  check_node(i);
  return body().num_thresholds_[i];
}

unsigned long Network::order(unsigned long source, unsigned long target) const {
  check_node(source);
  check_node(target);
  return edge_entry(body().output_order_, source, target);
}

std::vector<unsigned long> Network::domains() const {
  std::vector<unsigned long> result;
  for (unsigned long k : body().num_thresholds_) result.push_back(k + 1);
  return result;
}

std::string const& Network::specification() const { return body().specification_; }

std::string Network::graphviz() const {
  static char const* const colour[8] = {"aliceblue", "beige",  "black", "darkgoldenrod",
                                        "blue",      "orange", "red",   "yellow"};
  Network_ const& b = body();
  std::string text = "digraph {\n";
  text += std::string("bgcolor = ") + colour[0] + ";";
  for (std::string const& name : b.names_)
    text += "\"" + name + "\" [style=filled fillcolor=" + colour[1] + "];\n";
  for (unsigned long t = 0; t < b.logic_.size(); ++t) {
    unsigned counter = 0;
    // Edges of one factor share a colour. Entries 0 and 1 of the table are the background and the
    // node fill, so counter runs from 0 to 5 over entries 2 to 7 and a seventh factor starts again
    // at entry 2.
    for (auto f = b.logic_[t].rbegin(); f != b.logic_[t].rend(); ++f) {
      for (unsigned long s : *f) {
        bool const activating = b.edge_sign_.at({s, t});
        text += "\"" + b.names_[s] + "\" -> \"" + b.names_[t] + "\" [color=" + colour[counter + 2] +
                " arrowhead=\"" + (activating ? "normal" : "tee") + "\"];\n";
      }
      counter = counter == 5 ? 0 : counter + 1;
    }
  }
  text += "}\n";
  return text;
}

std::vector<InputPattern> const& Network::input_patterns() const { return body().input_patterns_; }
