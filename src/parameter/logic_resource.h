// Logic resources: per node shape, the list of admissible logic codes, one
// code per line of a file under <resource directory>/logic.
//
// A file describes a node shape in file order: its r repressing inputs at
// positions 0..r-1, its activating inputs after them.  Loading the file for a
// node maps every code to the node's own input order (the k-th repressing
// input of the node takes file position k, the k-th activating one file
// position r + k), so one file serves every node of
// that shape wherever its repressors stand.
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

// For each input of node i, in `inputs(i)` order, its file position.
std::vector<unsigned long> file_positions(Network const& network, unsigned long i);

// A code written in file order, rewritten for inputs whose
// file positions are `positions` (position t of the node reads
// file position positions[t]): bit c of the result is bit c' of the
// code, where bit positions[t] of c' is bit t of c.  Bits beyond the table of
// 2^n combinations keep their place.  The result has the code's length (more
// only if a set bit moves beyond it) and upper-case digits.  A code holding
// a character that is not a hexadecimal digit, or a code for more inputs
// than a logic parameter holds, is returned unchanged (no logic parameter can
// be built from it).
std::string reorder_code(std::string const& code, std::vector<unsigned long> const& positions);

// The logic resource of node i of a network, read from the file of its shape
// under the logic directory logic_path, with every code mapped to the node's
// own input order.  Where the node's repressing inputs come first, the codes
// are the file's lines byte for byte.
LogicResource load_logic_resource(Network const& network, unsigned long i,
                                  std::string const& logic_path);
