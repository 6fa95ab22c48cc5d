#include "parameter/logic_resource.h"

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <utility>

#include "common/hash.h"
#include "common/text_file.h"
#include "network/logic_parameter.h"
#include "network/network.h"

std::string logic_resource_file_name(std::string const& path, unsigned long repressing,
                                     unsigned long activating, bool essential) {
  std::string name = path + "/logic/";
  name += std::to_string(repressing + activating) + "_1_";
  name += std::to_string(repressing) + "n_";
  name += std::to_string(activating) + "p";
  if (essential) name += "_E";
  return name + ".dat";
}

namespace {

// Bytes a logic resource line may hold beyond the digits of a code.
constexpr std::size_t kLineSlack = 1024;

[[noreturn]] void throw_missing(std::string const& file_name) {
  throw std::runtime_error("Error: Could not find logic resource " + file_name + ".\n");
}

bool is_identity(std::vector<unsigned long> const& positions) {
  for (std::size_t t = 0; t < positions.size(); ++t)
    if (positions[t] != t) return false;
  return true;
}

// Every code of a node's file must build a logic parameter of the node:
// checked once when the file is read, so that a damaged file fails the
// parameter graph that reads it, not some parameter long after.
void check_codes(LogicResource const& resource, std::string const& file_name,
                 unsigned long inputs) {
  if (resource.codes.empty()) return;
  if (inputs > LogicParameter::kMaxInputs)
    throw std::overflow_error("Logic resource " + file_name + " serves a node of " +
                              std::to_string(inputs) + " inputs; a logic parameter holds at most " +
                              std::to_string(LogicParameter::kMaxInputs));
  for (std::size_t k = 0; k < resource.codes.size(); ++k)
    for (char c : resource.codes[k])
      if (hex_value(c) < 0) {
        // Control characters (a carriage return, a NUL) shown as \xNN.
        std::string shown;
        std::string const& code = resource.codes[k];
        for (std::size_t j = 0; j < code.size() && j < 40; ++j) {
          unsigned char const u = static_cast<unsigned char>(code[j]);
          if (u < 0x20 || u == 0x7F) {
            static char const digits[] = "0123456789ABCDEF";
            shown += "\\x";
            shown += digits[u >> 4];
            shown += digits[u & 15];
          } else {
            shown += code[j];
          }
        }
        if (code.size() > 40) shown += "...";
        throw std::invalid_argument("Logic resource " + file_name + " line " +
                                    std::to_string(k + 1) + " holds " + shown +
                                    ", not a hexadecimal logic code; rewrite the file "
                                    "(one code per line)");
      }
}

}  // namespace

LogicResource read_logic_resource(std::string const& file_name, std::size_t max_line) {
  std::optional<std::string> const text =
      kvl::read_text_file(file_name, "Logic resource", kvl::kMaxTextFileBytes, max_line);
  // A read error (for example a directory in place of the file) counts as missing.
  if (!text) throw_missing(file_name);
  LogicResource resource;
  // Lines keep every byte but the line feed (a carriage return stays part of
  // the code); a final line without line feed is read, and the end of the
  // file after a final line feed yields no further line.
  std::size_t start = 0;
  while (start < text->size()) {
    std::size_t stop = text->find('\n', start);
    if (stop == std::string::npos) stop = text->size();
    std::string line = text->substr(start, stop - start);
    resource.positions[line] = resource.codes.size();
    resource.codes.push_back(std::move(line));
    start = stop + 1;
  }
  return resource;
}

std::vector<unsigned long> file_positions(Network const& network, unsigned long i) {
  std::vector<unsigned long> const& inputs = network.inputs(i);
  unsigned long repressing = 0;
  for (unsigned long s : inputs)
    if (!network.interaction(s, i)) ++repressing;
  std::vector<unsigned long> positions(inputs.size());
  unsigned long next_repressing = 0, next_activating = repressing;
  for (std::size_t t = 0; t < inputs.size(); ++t)
    positions[t] = network.interaction(inputs[t], i) ? next_activating++ : next_repressing++;
  return positions;
}

std::string reorder_code(std::string const& code, std::vector<unsigned long> const& positions) {
  unsigned long const n = positions.size();
  // No logic parameter can be built from such a code, reordered or not.
  if (n > LogicParameter::kMaxInputs) return code;
  for (char c : code)
    if (hex_value(c) < 0) return code;
  // Node position of each file position.
  std::vector<unsigned long> node_position(n);
  for (unsigned long t = 0; t < n; ++t) node_position.at(positions[t]) = t;
  // Bit k of the code sits in character len - 1 - k / 4, as bit k % 4.
  std::vector<unsigned long> set_bits;
  unsigned long highest = 0;
  std::size_t const len = code.size();
  for (std::size_t i = 0; i < len; ++i) {
    unsigned const value = static_cast<unsigned>(hex_value(code[len - 1 - i]));
    for (unsigned b = 0; b < 4; ++b) {
      if (!((value >> b) & 1U)) continue;
      unsigned long const from = 4 * i + b;
      unsigned long to = from;
      if (from < (1UL << n)) {  // a combination of the table
        to = 0;
        for (unsigned long k = 0; k < n; ++k)
          if ((from >> k) & 1UL) to |= 1UL << node_position[k];
      }
      set_bits.push_back(to);
      highest = std::max(highest, to / 4 + 1);
    }
  }
  std::string result(std::max<std::size_t>(len, highest), '0');
  std::vector<unsigned> values(result.size(), 0);
  for (unsigned long k : set_bits) values[k / 4] |= 1U << (k % 4);
  for (std::size_t i = 0; i < result.size(); ++i)
    result[result.size() - 1 - i] = kvl::hex_digit(values[i]);
  return result;
}

LogicResource load_logic_resource(Network const& network, unsigned long i,
                                  std::string const& logic_path) {
  std::vector<unsigned long> const positions = file_positions(network, i);
  unsigned long activating = 0;
  for (unsigned long s : network.inputs(i))
    if (network.interaction(s, i)) ++activating;
  // A code of n inputs has 2^n / 4 hexadecimal digits; longer lines (with
  // room for leading zeros and a carriage return) cannot be codes of the node.
  unsigned long const n = std::min<unsigned long>(positions.size(), 40);
  std::size_t const max_line = (std::size_t(1) << n) / 4 + kLineSlack;
  std::string const file_name = logic_resource_file_name(logic_path, positions.size() - activating,
                                                         activating, network.essential(i));
  LogicResource resource = read_logic_resource(file_name, max_line);
  check_codes(resource, file_name, positions.size());
  if (is_identity(positions)) return resource;
  // Mapped once here, so that building a parameter never reorders bits.
  resource.positions.clear();
  for (std::size_t k = 0; k < resource.codes.size(); ++k) {
    resource.codes[k] = reorder_code(resource.codes[k], positions);
    resource.positions[resource.codes[k]] = k;
  }
  return resource;
}
