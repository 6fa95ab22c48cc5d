#include "parameter/logic_resource.h"

#include <fstream>
#include <stdexcept>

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

[[noreturn]] void throw_missing(std::string const& file_name) {
  throw std::runtime_error("Error: Could not find logic resource " + file_name + ".\n");
}

}  // namespace

LogicResource read_logic_resource(std::string const& file_name) {
  std::ifstream in(file_name);
  if (!in) throw_missing(file_name);
  LogicResource resource;
  // std::getline keeps every byte but the line feed (a carriage return stays
  // part of the code); a final line without line feed is read, and the end of
  // the file after a final line feed yields no further line.
  std::string line;
  while (std::getline(in, line)) {
    resource.positions[line] = resource.codes.size();
    resource.codes.push_back(std::move(line));
    line.clear();
  }
  // A read error (for example a directory in place of the file) leaves the
  // stream bad rather than merely at its end.
  if (in.bad()) throw_missing(file_name);
  return resource;
}

LogicResource load_logic_resource(Network const& network, unsigned long i) {
  std::vector<unsigned long> const inputs = network.inputs(i);
  unsigned long activating = 0;
  for (unsigned long s : inputs)
    if (network.interaction(s, i)) ++activating;
  return read_logic_resource(logic_resource_file_name(
      configuration()->get_path(), inputs.size() - activating, activating, network.essential(i)));
}
