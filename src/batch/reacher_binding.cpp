// kavel._batch.Reacher: the binding of basins, reachability and control.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "batch/arguments.h"
#include "batch/reacher.h"

namespace py = pybind11;

namespace {

// Reads a target from its four items in the order kind, one, zero, vary. The three masks have bit
// d for node d, matching the domain numbers they are compared with.
Reacher::Target target_of(py::handle value) {
  std::vector<py::object> const t = arguments::items(value, "a target");
  if (t.size() != 4)
    throw py::value_error("a target is (kind, one, zero, vary), not " + std::to_string(t.size()) +
                          " items");
  Reacher::Target target;
  // kCyclic is the largest kind and is passed as the upper limit. The limit matters because meets
  // has no case for other numbers and would treat them as plain attractors.
  target.kind = static_cast<unsigned>(arguments::whole(t[0], "a target's kind", Reacher::kCyclic));
  target.one = arguments::whole(t[1], "a target's one");
  target.zero = arguments::whole(t[2], "a target's zero");
  target.vary = arguments::whole(t[3], "a target's vary");
  return target;
}

// Reads a whole number with the largest unsigned as its limit, so that the narrowing cast keeps
// the value; without the limit 2^32 + 1 would turn into 1.
unsigned small(py::handle value, char const* what) {
  return static_cast<unsigned>(arguments::whole(value, what, std::numeric_limits<unsigned>::max()));
}

// Reads the held nodes as pairs, so ((0, 1), (2, 0)) holds node 0 at 1 and node 2 at 0. Only the
// shape is checked here; the constructor of Reacher checks the nodes and values against the
// network. If a node is listed twice, the later pair takes effect.
std::vector<std::pair<unsigned, unsigned>> held_of(py::handle value) {
  std::vector<std::pair<unsigned, unsigned>> held;
  for (py::object const& pair : arguments::items(value, "held")) {
    std::vector<py::object> const nodes = arguments::items(pair, "a held node");
    if (nodes.size() != 2)
      throw py::value_error("a held node is (node, value), not " + std::to_string(nodes.size()) +
                            " items");
    held.emplace_back(small(nodes[0], "a held node"), small(nodes[1], "a held value"));
  }
  return held;
}

}  // namespace

// The methods that run over many parameters convert their arguments first, then release the
// interpreter lock for the computation and build their results after taking it back. Exceptions of
// the reacher reach Python through pybind11's standard translation: std::invalid_argument as
// ValueError, std::out_of_range as IndexError.
void register_reacher(py::module_& m) {
  py::class_<Reacher>(m, "Reacher")
      .def(py::init([](py::object const& network_spec, py::object const& logic_path,
                       py::object const& semantics, py::object const& held,
                       py::object const& logic) {
             return std::make_unique<Reacher>(
                 arguments::text(network_spec, "network_spec"),
                 arguments::text(logic_path, "logic_path"), arguments::text(semantics, "semantics"),
                 held_of(held), arguments::logic_codes(logic, "logic"));
           }),
           py::arg("network_spec"), py::arg("logic_path"), py::arg("semantics") = "domain",
           py::arg("held") = py::tuple(), py::arg("logic") = py::none())
      .def("size", &Reacher::size)
      .def("dimension", &Reacher::dimension)
      .def(
          "basins",
          [](Reacher& self, py::object const& indices) {
            std::vector<std::uint64_t> const wanted = arguments::uint64_words(indices, "indices");
            std::vector<std::uint8_t> counts;
            std::vector<Reacher::Record> records;
            {
              // Calls on one reacher queue on its mutex, so the interpreter lock is given up
              // before waiting for it. Nothing inside this scope may touch a Python object.
              py::gil_scoped_release release;
              self.basins(wanted, counts, records);
            }
            // The records carry no parameter number, so a reader splits them by the counts. At 20
            // bytes per record, counts 2 and 1 mean bytes 0 to 39 for the first parameter and 40
            // to 59 for the second. A count of 255 stands for no records and must be skipped, not
            // added.
            return py::make_tuple(
                py::bytes(reinterpret_cast<char const*>(counts.data()), counts.size()),
                py::bytes(basin_record_bytes(records)));
          },
          py::arg("indices"),
          "(counts, records) for parameters given as little-endian uint64 bytes: per parameter "
          "the number of its Morse sets (255: not computed here), and per Morse set five "
          "little-endian uint32: the AND and OR of its domains, 1 for an attractor, the sizes "
          "of its weak and strict basins.")
      .def(
          "reach",
          [](Reacher& self, py::object const& indices, py::object const& one_mask,
             py::object const& zero_mask, py::object const& target) {
            std::vector<std::uint64_t> const wanted = arguments::uint64_words(indices, "indices");
            std::uint64_t const one = arguments::whole(one_mask, "one");
            std::uint64_t const zero = arguments::whole(zero_mask, "zero");
            // The target is converted before the lock is released, since this reads Python objects
            // and may raise a Python error.
            Reacher::Target const goal = target_of(target);
            std::vector<std::uint8_t> answers;
            {
              py::gil_scoped_release release;
              self.reach(wanted, one, zero, goal, answers);
            }
            return py::bytes(reinterpret_cast<char const*>(answers.data()), answers.size());
          },
          py::arg("indices"), py::arg("one"), py::arg("zero"), py::arg("target"),
          "Per parameter one byte: bit 0 when from every domain with the nodes of `one` at 1 "
          "and of `zero` at 0 the flow can reach a Morse set of the target (kind, one, zero, "
          "vary), bit 1 when it cannot avoid one, bit 2 when it can from some; 255: not "
          "computed here.")
      .def(
          "perturbations",
          [](Reacher const& self, py::object const& size) {
            // The lists come in the order in which control counts and control_each numbers the
            // perturbations, so a position in this result identifies one there. The interpreter
            // lock is kept, as the call is short and takes no mutex.
            return self.perturbations(small(size, "size"));
          },
          py::arg("size"), "The held nodes of control, as lists of (node, value).")
      .def(
          "control",
          [](Reacher& self, py::object const& indices, py::object const& target,
             py::object const& held_size) {
            std::vector<std::uint64_t> const wanted = arguments::uint64_words(indices, "indices");
            Reacher::Target const goal = target_of(target);
            unsigned const size = small(held_size, "size");
            std::vector<std::uint64_t> counts;
            std::uint64_t failed = 0;
            {
              py::gil_scoped_release release;
              self.control(wanted, goal, size, counts, failed);
            }
            // Entry p of counts belongs to entry p of perturbations called with the same size.
            return py::make_tuple(counts, failed);
          },
          py::arg("indices"), py::arg("target"), py::arg("size") = 1,
          "(counts, failed): per perturbation, in how many of the parameters holding it leaves "
          "attractors that all meet the target; failed: parameters not computed here.")
      .def(
          "control_each",
          [](Reacher& self, py::object const& indices, py::object const& target,
             py::object const& held_size) {
            std::vector<std::uint64_t> const wanted = arguments::uint64_words(indices, "indices");
            Reacher::Target const goal = target_of(target);
            unsigned const size = small(held_size, "size");
            std::vector<std::uint8_t> counts;
            std::vector<std::uint32_t> chosen;
            {
              py::gil_scoped_release release;
              self.control_each(wanted, goal, size, counts, chosen);
            }
            // Each number is written lowest byte first by shifting, so the result does not depend
            // on the machine's byte order: 300 becomes the bytes 44, 1, 0, 0.
            std::string numbers(4 * chosen.size(), '\0');
            for (std::size_t i = 0; i < chosen.size(); ++i)
              for (int b = 0; b < 4; ++b)
                numbers[4 * i + b] = static_cast<char>((chosen[i] >> (8 * b)) & 0xFF);
            // The numbers of all parameters follow one another without separators, and the counts
            // divide them: counts 2, 0 and 1 give the first two numbers to parameter 0, none to
            // parameter 1 and the third to parameter 2.
            return py::make_tuple(
                py::bytes(reinterpret_cast<char const*>(counts.data()), counts.size()),
                py::bytes(numbers));
          },
          py::arg("indices"), py::arg("target"), py::arg("size") = 1,
          "(counts, chosen): per parameter how many perturbations leave attractors that all "
          "meet the target (255: not computed here), and the numbers of those perturbations "
          "as little-endian uint32, parameter after parameter.");
}
