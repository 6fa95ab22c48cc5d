#include "parameter/logic_resource.h"

#include <algorithm>
#include <optional>
#include <stdexcept>

#include "common/text_file.h"

#include "network/network.h"
#include "parameter/configuration.h"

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

LogicResource load_logic_resource(Network const& network, unsigned long i) {
  std::vector<unsigned long> const inputs = network.inputs(i);
  unsigned long activating = 0;
  for (unsigned long s : inputs)
    if (network.interaction(s, i)) ++activating;
  // A code of n inputs has 2^n / 4 hexadecimal digits; longer lines (with
  // room for leading zeros and a carriage return) cannot be codes of the node.
  unsigned long const n = std::min<unsigned long>(inputs.size(), 40);
  std::size_t const max_line = (std::size_t(1) << n) / 4 + kLineSlack;
  return read_logic_resource(
      logic_resource_file_name(configuration()->get_path(), inputs.size() - activating,
                               activating, network.essential(i)),
      max_line);
}
