// Logic resources: per node shape, the list of admissible logic codes, one
// code per line of a file under <resource directory>/logic.
#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

class Network;

struct LogicResource {
  // The lines in file order; a code's position is its logic index.
  std::vector<std::string> codes;
  // Code to position; a code listed twice maps to its last position.
  std::unordered_map<std::string, unsigned long> positions;
};

// Full name of the logic resource file for a node with the given numbers of
// repressing and activating inputs, under the resource directory `path`
// (used as is, without normalisation).
std::string logic_resource_file_name(std::string const& path, unsigned long repressing,
                                     unsigned long activating, bool essential);

// Reads a logic resource file line by line, keeping each line verbatim.
// A missing or unreadable file throws std::runtime_error
// "Error: Could not find logic resource <file name>.\n"; a file longer than
// the library reads or a line longer than max_line, std::length_error.
LogicResource read_logic_resource(std::string const& file_name,
                                  std::size_t max_line = std::size_t(-1));

// The logic resource of node i of a network, read from the file of its shape
// under the shared configuration's current path.
LogicResource load_logic_resource(Network const& network, unsigned long i);
