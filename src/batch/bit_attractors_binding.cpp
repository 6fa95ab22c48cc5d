// kavel._batch.attractors: the binding of the bit-set engine for the
// attractors of one parameter.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "batch/arguments.h"
#include "batch/bit_attractors.h"

namespace py = pybind11;

namespace {

// Per node its inputs (node numbers below 2^32).
std::vector<std::vector<unsigned>> inputs_of(py::handle value) {
  std::vector<std::vector<unsigned>> inputs;
  for (py::object const& node : arguments::items(value, "inputs")) {
    inputs.emplace_back();
    // The bound is the largest unsigned, the range in which the cast below keeps the number
    // intact. Whether an input names one of the network's nodes is left to check_rules, which
    // knows D.
    for (std::uint64_t input :
         arguments::wholes(node, "a node's inputs", std::numeric_limits<unsigned>::max()))
      inputs.back().push_back(static_cast<unsigned>(input));
  }
  return inputs;
}

// Rules from per node its inputs and its truth table as little-endian bytes.
std::vector<NodeRule> node_rules(py::handle inputs_value, py::handle tables_value) {
  std::vector<std::vector<unsigned>> const inputs = inputs_of(inputs_value);
  std::vector<py::object> const tables = arguments::items(tables_value, "tables");
  // The loop below indexes tables by node, so the lengths must agree first. Two empty lists pass
  // here and are refused by check_rules, which wants at least one node.
  if (inputs.size() != tables.size())
    throw std::invalid_argument("one truth table per node: " + std::to_string(inputs.size()) +
                                " nodes, " + std::to_string(tables.size()) + " tables");
  std::vector<NodeRule> rules(inputs.size());
  for (std::size_t d = 0; d < inputs.size(); ++d) {
    rules[d].inputs = inputs[d];
    std::string const bytes = arguments::byte_string(tables[d], "a truth table");
    // Rounds up to whole words, so 9 bytes take 2 words; the bytes are ORed in, which needs the
    // zero fill.
    rules[d].table.assign((bytes.size() + 7) / 8, 0);
    // Shifting makes the layout independent of the host's byte order: byte 9 lands in bits 8 to 15
    // of word 1, the targets of combinations 72 to 79. The cast to unsigned char keeps bytes from
    // 0x80 up from being sign-extended.
    for (std::size_t b = 0; b < bytes.size(); ++b)
      rules[d].table[b / 8] |= std::uint64_t{static_cast<unsigned char>(bytes[b])} << (8 * (b % 8));
  }
  return rules;
}

py::list triples(std::vector<std::array<std::uint64_t, 3>> const& groups) {
  py::list list;
  for (auto const& g : groups) list.append(py::make_tuple(g[0], g[1], g[2]));
  return list;
}

}  // namespace

void register_bit_attractors(py::module_& m) {
  m.def(
      "attractors",
      [](py::object const& inputs, py::object const& tables, py::object const& boolean_value,
         py::object const& memory_value, py::object const& listed_value) {
        std::vector<NodeRule> const rules = node_rules(inputs, tables);
        bool const boolean = arguments::flag(boolean_value, "boolean");
        std::uint64_t const memory_limit = arguments::whole(memory_value, "memory_limit");
        std::size_t const max_listed = arguments::whole(listed_value, "max_listed");
        BitAttractors found;
        {
          // The engine works on C++ values alone, converted above while the lock was held. The
          // inner scope takes the lock back before the dict is built, and also when the engine
          // throws.
          py::gil_scoped_release release;
          found = bit_attractors(rules, boolean, memory_limit, max_listed);
        }
        py::dict d;
        d["fixed_points"] = py::cast(found.fixed_points);
        d["fixed_point_count"] = found.fixed_point_count;
        // In a set of domains 4 to 7 the tuple is (4, 7, 4): bit 2 is set in both AND and OR, so
        // node 2 stays at 1, while nodes 0 and 1 vary.
        py::list cyclic;
        for (AttractorSet const& s : found.cyclic)
          cyclic.append(py::make_tuple(s.all, s.any, s.size));
        d["cyclic"] = cyclic;
        d["cyclic_count"] = found.cyclic_count;
        d["threshold_states"] = triples(found.threshold_states);
        d["threshold_state_count"] = found.threshold_state_count;
        d["cached"] = found.cached;
        return d;
      },
      py::arg("inputs"), py::arg("tables"), py::arg("boolean") = false, py::arg("memory_limit"),
      py::arg("max_listed") = 1000,
      "The attractors of one parameter from per node its inputs (node numbers) and truth "
      "table (little-endian bytes, bit c for the input combination c): fixed points (domain "
      "numbers), cyclic attractors (AND, OR, size of their domains) and the threshold states "
      "(node, AND, OR), each list at most max_listed long beside its count.  MemoryError when "
      "the sets would take more than memory_limit bytes.");
  m.def(
      "attractor_memory",
      [](py::object const& inputs_value) {
        std::vector<std::vector<unsigned>> const inputs = inputs_of(inputs_value);
        // The tables stay empty because the estimate reads only the inputs: a node with inputs 2,
        // 7 and 9 has two at or beyond 6, hence 4 table words or 32 bytes.
        std::vector<NodeRule> rules(inputs.size());
        for (std::size_t d = 0; d < inputs.size(); ++d) rules[d].inputs = inputs[d];
        return bit_attractor_memory(static_cast<unsigned>(inputs.size()), rules);
      },
      py::arg("inputs"),
      "Bytes the attractor engine needs at least for a network with these inputs per node.");
}
