// Compiled with -ffp-contract=off and without fast-math: the uniform numbers
// and the draws are computed in double step by step, so that every machine
// prints the same digits.
#include "parameter/parameter_sampler.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <optional>
#include <stdexcept>

#include "common/json.h"
#include "common/text_file.h"
#include "network/logic_parameter.h"
#include "parameter/configuration.h"

namespace {

constexpr std::uint64_t kModulus = 2147483647;  // 2^31 - 1
constexpr std::uint64_t kMultiplier = 16807;
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// The number of a JSON value (integer or floating point) as double.
double number_value(kvl::json::value const& v) {
  if (!v.is_number())
    throw std::domain_error(std::string("type must be number, but is ") + v.type_name());
  return v.get<double>();
}

// The variables of an entry's "Instance": an object's members in key order;
// null (or absent) and the empty array give an empty instance.
CadDatabase::Instance read_instance(kvl::json::value const& v) {
  CadDatabase::Instance instance;
  if (v.is_null() || (v.is_array() && v.empty())) return instance;
  if (!v.is_object())
    throw std::domain_error(std::string("type must be object, but is ") + v.type_name());
  for (auto it = v.begin(); it != v.end(); ++it)
    instance.emplace_back(it.key(), number_value(it.value()));
  return instance;
}

// A key that tells instances apart exactly (names and the bits of each value;
// each name preceded by its length, since a name may hold any byte).
std::string instance_key(CadDatabase::Instance const& instance) {
  std::string key;
  for (auto const& [name, value] : instance) {
    key += std::to_string(name.size());
    key += ':';
    key += name;
    char bytes[sizeof(double)];
    std::memcpy(bytes, &value, sizeof(double));
    key.append(bytes, sizeof(double));
  }
  return key;
}

// Converts database entries one at a time, storing identical instances
// once.  A later entry with the same code replaces an earlier one.
class EntryReader {
 public:
  explicit EntryReader(CadDatabase& db) : db_(db) {}

  void read(kvl::json::value const& entry) {
    std::string hex = kvl::json::to_string(kvl::json::member(entry, "Hex"));
    CadDatabase::Instance instance = read_instance(kvl::json::member(entry, "Instance"));
    auto [it, fresh] = slot_of_instance_.emplace(instance_key(instance),
                                                 static_cast<std::uint32_t>(db_.instances.size()));
    if (fresh) db_.instances.push_back(std::move(instance));
    db_.slot_of_code[std::move(hex)] = it->second;
  }

 private:
  CadDatabase& db_;
  std::unordered_map<std::string, std::uint32_t> slot_of_instance_;
};

// Reads a database document (one line of text) into db.  The entries of an
// array are converted as soon as each is parsed and then dropped, so that a
// large file is never held as a whole; an object's member values are taken
// in key order once the whole document is read.  A syntax error throws at
// once; the first entry that fails to convert is returned, and nothing after
// it is converted.
std::exception_ptr read_document(std::string const& text, CadDatabase& db) {
  using Event = nlohmann::json::parse_event_t;
  EntryReader reader(db);
  std::exception_ptr failure;
  auto convert = [&](kvl::json::value const& entry) {
    if (failure) return;
    try {
      kvl::json::translate([&] { reader.read(entry); });
    } catch (...) {
      failure = std::current_exception();
    }
  };
  bool array = false;
  kvl::json::value const document =
      kvl::json::parse(text, [&](int depth, Event event, kvl::json::value& parsed) {
        if (depth == 0 && event == Event::array_start) array = true;
        if (!array || depth != 1) return true;
        if (event == Event::object_end || event == Event::array_end || event == Event::value) {
          convert(parsed);
          return false;
        }
        return true;
      });
  if (!array) kvl::json::for_each_element(document, convert);
  return failure;
}

// The number k of an instance variable named like "L[k]" (any first letter;
// the digits after the bracket count, what follows them is ignored), or
// nothing for a name without such digits or with a number beyond 64 bits.
std::optional<unsigned long long> instance_index(std::string const& name) {
  if (name.size() < 3 || name[1] != '[') return std::nullopt;
  char const* first = name.data() + 2;
  char const* last = name.data() + name.size();
  unsigned long long value = 0;
  auto const [end, error] = std::from_chars(first, last, value);
  if (error != std::errc() || end == first) return std::nullopt;
  return value;
}

// A JSON string literal of a text: quotes, backslashes and control
// characters escaped, so that node names of any form give valid JSON.
std::string json_string(std::string const& text) {
  std::string out = "\"";
  for (char c : text) {
    unsigned char const u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20) {
      static char const digits[] = "0123456789abcdef";
      out += "\\u00";
      out += digits[u >> 4];
      out += digits[u & 15];
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// %.17g as in the "C" locale, whatever numeric locale the process runs under
// (a decimal comma would not be JSON).
std::string format_value(double v) {
  char text[40];
  char* end = std::to_chars(text, text + sizeof text, v, std::chars_format::general, 17).ptr;
  return std::string(text, static_cast<std::size_t>(end - text));
}

}  // namespace

ParameterSampler::ParameterSampler() = default;

ParameterSampler::ParameterSampler(Network const& network) { assign(network); }

std::string ParameterSampler::file_name(std::string const& path, unsigned long node,
                                        unsigned long thresholds) const {
  Shape const& shape = shapes_[node];
  std::string name =
      path + "/CAD/" + std::to_string(shape.inputs) + "_" + std::to_string(thresholds);
  for (unsigned long size : shape.term_sizes) name += "_" + std::to_string(size);
  return name + ".json";
}

void ParameterSampler::assign(Network const& network) {
  network_ = network;
  engine_ = 1;
  lower_ = 0.0;
  upper_ = 1.0;
  shapes_.clear();
  instances_.clear();
  std::string const path = configuration()->get_path();
  unsigned long const D = network.size();
  for (unsigned long d = 0; d < D; ++d) {
    Shape shape;
    std::vector<unsigned long> const& inputs = network.inputs(d);
    shape.inputs = inputs.size();
    if (shape.inputs > kMaxInputs)
      throw std::invalid_argument("ParameterSampler: node " + network.name(d) + " has " +
                                  std::to_string(shape.inputs) + " inputs; at most " +
                                  std::to_string(kMaxInputs) + " are supported");
    shape.outputs = std::max<unsigned long>(network.outputs(d).size(), 1);
    for (auto const& term : network.logic(d)) {
      shape.term_sizes.push_back(term.size());
      shape.term_of.insert(shape.term_of.end(), term.size(), shape.term_sizes.size() - 1);
    }
    for (unsigned long k = 0; k < shape.inputs; ++k)
      if (!network.interaction(inputs[k], d)) shape.repressing |= std::uint64_t(1) << k;
    shapes_.push_back(std::move(shape));
  }

  // Every file is read and parsed node by node; the entries of a file are
  // converted as they are parsed, but a conversion failure is reported only
  // after every file was read and parsed.
  std::exception_ptr entry_failure;
  for (unsigned long d = 0; d < D; ++d) {
    unsigned long const outputs = shapes_[d].outputs;
    std::vector<CadDatabase> databases(outputs);
    bool any = false;
    // The out-degree's own file first, then those of fewer thresholds.
    for (unsigned long step = 0; step < outputs; ++step) {
      unsigned long const m = step == 0 ? outputs : step;
      CadDatabase& db = databases[m - 1];
      db.file_name = file_name(path, d, m);
      std::optional<std::string> const line = kvl::read_first_line(db.file_name, "CAD database");
      if (!line) continue;
      db.found = any = true;
      std::exception_ptr failure = read_document(*line, db);
      if (!entry_failure) entry_failure = failure;
    }
    if (!any) throw std::runtime_error("Missing CAD database " + databases[outputs - 1].file_name);
    instances_.push_back(std::move(databases));
  }
  if (entry_failure) {
    instances_.clear();
    shapes_.clear();
    network_ = Network();
    std::rethrow_exception(entry_failure);
  }
}

double ParameterSampler::uniform() {
  engine_ = engine_ * kMultiplier % kModulus;
  double const x1 = static_cast<double>(engine_);
  engine_ = engine_ * kMultiplier % kModulus;
  double const x2 = static_cast<double>(engine_);
  double const range = 2147483646.0;
  double c = ((x1 - 1.0) + (x2 - 1.0) * range) / (range * range);
  if (c >= 1.0) c = 0.9999999999999999;
  return c * (upper_ - lower_) + lower_;
}

double ParameterSampler::truncated_draw(double lo, double hi) {
  double const u = uniform();
  double const low_tail = std::exp(-lo);
  double value;
  if (std::isnormal(low_tail)) {
    double const high_tail = std::exp(-hi);
    value = -std::log(low_tail - u * (low_tail - high_tail));
  } else {
    // e^(-lo) has lost its precision (or overflowed): the same draw, written
    // relative to lo.
    value = lo - std::log1p(-u * (-std::expm1(lo - hi)));
  }
  return value == 0.0 ? 0.0 : value;  // never -0
}

void ParameterSampler::sample_node(unsigned long d, std::string const& hex, unsigned long m,
                                   std::vector<double>& L, std::vector<double>& U,
                                   std::vector<double>& T) {
  Shape const& shape = shapes_[d];
  CadDatabase const& db = instances_[d][m - 1];
  if (!db.found) throw std::runtime_error("Missing CAD database " + db.file_name);
  auto found = db.slot_of_code.find(hex);
  if (found == db.slot_of_code.end()) throw std::out_of_range("map::at");
  unsigned long const n = shape.inputs;
  L.assign(n, 0.0);
  U.assign(n, 0.0);
  T.assign(m, 0.0);

  // Start values.
  for (auto const& [name, value] : db.instances[found->second]) {
    char const letter = name.empty() ? '\0' : name[0];
    std::optional<unsigned long long> const index = instance_index(name);
    if (!index)
      throw std::invalid_argument("ParameterSampler: instance variable " + name + " of code " +
                                  hex + " in " + db.file_name +
                                  " is not named like L[1], U[1] or T[1]; rebuild the database");
    std::vector<double>* target = letter == 'L'   ? &L
                                  : letter == 'U' ? &U
                                  : letter == 'T' ? &T
                                                  : nullptr;
    if (target == nullptr) continue;
    if (*index < 1 || *index > target->size())
      throw std::invalid_argument("ParameterSampler: instance variable " + name + " of code " +
                                  hex + " in " + db.file_name + " lies outside " + letter +
                                  "[1].." + letter + "[" + std::to_string(target->size()) + "]");
    (*target)[*index - 1] = value;
  }

  // The bins, read in the raw convention: bit k of a combination c means
  // input k at its high value U[k], which for a repressing input is its
  // source below threshold.
  LogicParameter const logic(n, m, hex);
  unsigned long const combinations = 1UL << n;
  std::vector<unsigned long> bin(combinations);
  for (unsigned long c = 0; c < combinations; ++c) bin[c] = logic.bin(c ^ shape.repressing);
  auto lower_threshold = [&](unsigned long c) { return bin[c] == 0 ? 0.0 : T[bin[c] - 1]; };
  auto upper_threshold = [&](unsigned long c) { return bin[c] == m ? kInfinity : T[bin[c]]; };

  // Term sums and products.
  unsigned long const terms = shape.term_sizes.size();
  auto value_of = [&](unsigned long c, unsigned long k) { return c >> k & 1 ? U[k] : L[k]; };
  std::vector<double> S(combinations * terms, 0.0);
  std::vector<double> P(combinations, 1.0);
  auto compute_products = [&](std::vector<double>& sums, std::vector<double>& products) {
    for (unsigned long c = 0; c < combinations; ++c) {
      double* s = sums.data() + c * terms;
      std::fill(s, s + terms, 0.0);
      for (unsigned long k = 0; k < n; ++k) s[shape.term_of[k]] += value_of(c, k);
      double p = 1.0;
      for (unsigned long j = 0; j < terms; ++j) p *= s[j];
      products[c] = p;
    }
  };
  compute_products(S, P);

  // The product of the terms other than j: P[c] / S[c][j], or, where that
  // quotient is 0/0 (the term's sum is 0), the product itself.
  auto others = [&](unsigned long c, unsigned long j) {
    double const s = S[c * terms + j];
    if (s != 0.0 && std::isfinite(P[c])) return P[c] / s;
    double o = 1.0;
    for (unsigned long t = 0; t < terms; ++t)
      if (t != j) o *= S[c * terms + t];
    return o;
  };

  std::vector<double> rest(combinations), other(combinations);
  // Draws input i's value (L when high is false, U when it is true) within
  // the bounds that the thresholds of every combination with input i at that
  // value impose, then updates those combinations' sums and products.
  auto sweep_input = [&](unsigned long i, bool high, double lo, double hi) {
    unsigned long const j = shape.term_of[i];
    double& x = high ? U[i] : L[i];
    for (unsigned long c = 0; c < combinations; ++c) {
      if (((c >> i) & 1) != static_cast<unsigned long>(high)) continue;
      double const O = others(c, j);
      double const R = S[c * terms + j] - x;
      other[c] = O;
      rest[c] = R;
      if (O == 0.0) continue;
      lo = std::max(lo, lower_threshold(c) / O - R);
      hi = std::min(hi, upper_threshold(c) / O - R);
    }
    x = truncated_draw(lo, hi);
    for (unsigned long c = 0; c < combinations; ++c) {
      if (((c >> i) & 1) != static_cast<unsigned long>(high)) continue;
      S[c * terms + j] = rest[c] + x;
      P[c] = S[c * terms + j] * other[c];
    }
  };

  for (int sweep = 0; sweep < 10; ++sweep) {
    for (unsigned long i = 0; i < n; ++i) sweep_input(i, false, 0.0, U[i]);
    for (unsigned long i = 0; i < n; ++i) sweep_input(i, true, L[i], kInfinity);
    for (unsigned long t = 0; t < m; ++t) {
      double lo = t == 0 ? 0.0 : T[t - 1];
      double hi = t + 1 == m ? kInfinity : T[t + 1];
      for (unsigned long c = 0; c < combinations; ++c) {
        if (bin[c] == t + 1) hi = std::min(hi, P[c]);
        if (bin[c] == t) lo = std::max(lo, P[c]);
      }
      T[t] = truncated_draw(lo, hi);
    }
  }

  // The result must lie in the parameter's region: recompute every product
  // from the final values.
  auto fail = [&](std::string const& why) {
    throw std::runtime_error("ParameterSampler: the sample of node " + network_.name(d) +
                             " (code " + hex + ") " + why);
  };
  for (auto const* values : {&L, &U, &T})
    for (double v : *values)
      if (!std::isfinite(v)) fail("has a value that is not finite");
  for (unsigned long k = 0; k < n; ++k)
    if (L[k] > U[k])
      fail("has L[" + std::to_string(k + 1) + "] above U[" + std::to_string(k + 1) + "]");
  compute_products(S, P);
  for (unsigned long c = 0; c < combinations; ++c)
    if (!(P[c] >= lower_threshold(c) && P[c] <= upper_threshold(c)))
      fail("puts the product of input combination " + std::to_string(c) +
           " outside its bin's thresholds");
}

std::string ParameterSampler::sample(Parameter const& parameter) {
  unsigned long const D = network_.size();
  std::vector<LogicParameter> const& logic = parameter.logic();
  std::vector<OrderParameter> const& order = parameter.order();
  if (logic.size() < D || order.size() < D)
    throw std::invalid_argument(
        "ParameterSampler::sample: the parameter has fewer nodes than "
        "the sampler's network");
  std::map<std::string, double> values;
  std::vector<double> L, U, T;
  for (unsigned long d = 0; d < D; ++d) {
    Shape const& shape = shapes_[d];
    // The thresholds of the node's logic: its own count when the logic has
    // fewer than the node's out-degree (the parameter graph gives every node
    // one threshold), otherwise the out-degree.
    unsigned long const own = logic[d].numOutputs();
    unsigned long const m = own >= 1 && own < shape.outputs ? own : shape.outputs;
    std::string const& name = network_.name(d);
    std::vector<unsigned long> const& inputs = network_.inputs(d);
    std::vector<unsigned long> const& outputs = network_.outputs(d);
    std::vector<std::string> targets(m);
    if (!outputs.empty()) {
      for (unsigned long t = 0; t < m; ++t) {
        unsigned long const position = order[d](t);
        if (position >= outputs.size())
          throw std::invalid_argument("ParameterSampler::sample: the order of node " + name +
                                      " names output position " + std::to_string(position) +
                                      ", but the node has " + std::to_string(outputs.size()) +
                                      " outputs");
        targets[t] = network_.name(outputs[position]);
      }
    }
    sample_node(d, logic[d].hex(), m, L, U, T);
    for (unsigned long k = 0; k < shape.inputs; ++k) {
      std::string const edge = network_.name(inputs[k]) + "->" + name + "]";
      values["L[" + edge] = L[k];
      values["U[" + edge] = U[k];
    }
    for (unsigned long t = 0; t < m; ++t) values["T[" + name + "->" + targets[t] + "]"] = T[t];
  }
  std::string text = "{\"Parameter\":{";
  bool first = true;
  for (auto const& [key, value] : values) {
    if (!first) text += ", ";
    first = false;
    text += json_string(key) + " : " + format_value(value);
  }
  return text + "}}";
}
