// kavel._batch.Matcher: the binding of the batch pattern matcher.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "batch/matcher.h"

namespace py = pybind11;

void register_matcher(py::module_& m) {
  py::class_<Matcher>(m, "Matcher")
      .def(py::init<std::string const&, std::string const&, std::string const&,
                    std::optional<std::vector<std::vector<std::string>>> const&>(),
           py::arg("network_spec"), py::arg("logic_path"), py::arg("pattern_json"),
           py::arg("logic") = py::none())
      .def("size", &Matcher::size)
      .def(
          "run",
          [](Matcher& self, py::bytes indices) {
            std::string const data = indices;
            if (data.size() % 8 != 0)
              throw std::invalid_argument("Matcher.run: indices are little-endian uint64 bytes");
            std::vector<std::uint64_t> wanted(data.size() / 8);
            for (std::size_t i = 0; i < wanted.size(); ++i) {
              std::uint64_t value = 0;
              for (int b = 7; b >= 0; --b)
                value = (value << 8) | static_cast<unsigned char>(data[8 * i + b]);
              wanted[i] = value;
            }
            std::vector<std::uint8_t> cyclic, matches;
            {
              py::gil_scoped_release release;
              self.run(wanted, cyclic, matches);
            }
            return py::make_tuple(
                py::bytes(reinterpret_cast<char const*>(cyclic.data()), cyclic.size()),
                py::bytes(reinterpret_cast<char const*>(matches.data()), matches.size()));
          },
          py::arg("indices"),
          "(cyclic, matches) for parameters given as little-endian uint64 bytes: per "
          "parameter one byte each, its cyclic attractors and those in which the pattern "
          "matches along a cycle (both capped at 255).")
      .def(
          "attractor_edges",
          [](Matcher& self, std::uint64_t index, unsigned long attractor) {
            std::vector<std::uint64_t> domains, labels, edges;
            {
              py::gil_scoped_release release;
              self.attractor_edges(index, attractor, domains, labels, edges);
            }
            py::list triples;
            for (std::size_t k = 0; k < edges.size(); k += 3)
              triples.append(py::make_tuple(edges[k], edges[k + 1], edges[k + 2]));
            return py::make_tuple(domains, labels, triples);
          },
          py::arg("index"), py::arg("attractor"),
          "(domains, labels, edges) of cyclic attractor number `attractor` of a parameter "
          "as the matcher searches it: its domains ascending, their label words, and per "
          "edge (source, target, extrema) with bit c of extrema for a maximum of node c "
          "and bit D + c for a minimum.");
}
