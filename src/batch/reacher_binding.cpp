// kavel._batch.Reacher: the binding of basins, reachability and control.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstdint>
#include <string>
#include <vector>

#include "batch/reacher.h"

namespace py = pybind11;

namespace {

std::vector<std::uint64_t> uint64_values(py::bytes const& indices, char const* what) {
  std::string const data = indices;
  if (data.size() % 8 != 0)
    throw std::invalid_argument(std::string(what) + ": indices are little-endian uint64 bytes");
  std::vector<std::uint64_t> values(data.size() / 8);
  for (std::size_t i = 0; i < values.size(); ++i) {
    std::uint64_t value = 0;
    for (int b = 7; b >= 0; --b) value = (value << 8) | static_cast<unsigned char>(data[8 * i + b]);
    values[i] = value;
  }
  return values;
}

Reacher::Target target_of(py::tuple const& t) {
  if (t.size() != 4) throw std::invalid_argument("Reacher: a target is (kind, one, zero, vary)");
  Reacher::Target target;
  target.kind = t[0].cast<unsigned>();
  if (target.kind > Reacher::kCyclic) throw std::invalid_argument("Reacher: no such kind");
  target.one = t[1].cast<std::uint64_t>();
  target.zero = t[2].cast<std::uint64_t>();
  target.vary = t[3].cast<std::uint64_t>();
  return target;
}

}  // namespace

void register_reacher(py::module_& m) {
  py::class_<Reacher>(m, "Reacher")
      .def(py::init<std::string const&, std::string const&, std::string const&,
                    std::vector<std::pair<unsigned, unsigned>> const&>(),
           py::arg("network_spec"), py::arg("logic_path"), py::arg("semantics") = "domain",
           py::arg("held") = std::vector<std::pair<unsigned, unsigned>>{})
      .def("size", &Reacher::size)
      .def("dimension", &Reacher::dimension)
      .def(
          "basins",
          [](Reacher& self, py::bytes indices) {
            std::vector<std::uint64_t> const wanted = uint64_values(indices, "Reacher.basins");
            std::vector<std::uint8_t> counts;
            std::vector<Reacher::Record> records;
            {
              py::gil_scoped_release release;
              self.basins(wanted, counts, records);
            }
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
          [](Reacher& self, py::bytes indices, std::uint64_t one, std::uint64_t zero,
             py::tuple target) {
            std::vector<std::uint64_t> const wanted = uint64_values(indices, "Reacher.reach");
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
      .def("perturbations", &Reacher::perturbations, py::arg("size"),
           "The held nodes of control, as lists of (node, value).")
      .def(
          "control",
          [](Reacher& self, py::bytes indices, py::tuple target, unsigned size) {
            std::vector<std::uint64_t> const wanted = uint64_values(indices, "Reacher.control");
            Reacher::Target const goal = target_of(target);
            std::vector<std::uint64_t> counts;
            std::uint64_t failed = 0;
            {
              py::gil_scoped_release release;
              self.control(wanted, goal, size, counts, failed);
            }
            return py::make_tuple(counts, failed);
          },
          py::arg("indices"), py::arg("target"), py::arg("size") = 1,
          "(counts, failed): per perturbation, in how many of the parameters holding it leaves "
          "attractors that all meet the target; failed: parameters not computed here.")
      .def(
          "control_each",
          [](Reacher& self, py::bytes indices, py::tuple target, unsigned size) {
            std::vector<std::uint64_t> const wanted =
                uint64_values(indices, "Reacher.control_each");
            Reacher::Target const goal = target_of(target);
            std::vector<std::uint8_t> counts;
            std::vector<std::uint32_t> chosen;
            {
              py::gil_scoped_release release;
              self.control_each(wanted, goal, size, counts, chosen);
            }
            std::string numbers(4 * chosen.size(), '\0');
            for (std::size_t i = 0; i < chosen.size(); ++i)
              for (int b = 0; b < 4; ++b)
                numbers[4 * i + b] = static_cast<char>((chosen[i] >> (8 * b)) & 0xFF);
            return py::make_tuple(
                py::bytes(reinterpret_cast<char const*>(counts.data()), counts.size()),
                py::bytes(numbers));
          },
          py::arg("indices"), py::arg("target"), py::arg("size") = 1,
          "(counts, chosen): per parameter how many perturbations leave attractors that all "
          "meet the target (255: not computed here), and the numbers of those perturbations "
          "as little-endian uint32, parameter after parameter.");
}
