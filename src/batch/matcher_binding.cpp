// kavel._batch.Matcher: the binding of the batch pattern matcher.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "batch/arguments.h"
#include "batch/matcher.h"

namespace py = pybind11;

// Each binding below works in three steps: the Python arguments are converted to C++ values while
// the interpreter lock is held, the matcher runs without that lock, and the Python results are
// built once the lock is back. The order matters, because Python objects may only be touched while
// holding it.
void register_matcher(py::module_& m) {
  py::class_<Matcher>(m, "Matcher")
      .def(py::init([](py::object const& network_spec, py::object const& logic_path,
                       py::object const& pattern_json, py::object const& logic) {
             return std::make_unique<Matcher>(arguments::text(network_spec, "network_spec"),
                                              arguments::text(logic_path, "logic_path"),
                                              arguments::text(pattern_json, "pattern_json"),
                                              arguments::logic_codes(logic, "logic"));
           }),
           py::arg("network_spec"), py::arg("logic_path"), py::arg("pattern_json"),
           py::arg("logic") = py::none())
      .def("size", &Matcher::size)
      .def(
          "run",
          [](Matcher& self, py::object const& indices) {
            std::vector<std::uint64_t> const wanted = arguments::uint64_words(indices, "indices");
            std::vector<std::uint8_t> cyclic, matches;
            {
              // The matcher runs its calls one at a time, so a thread may wait here for another;
              // waiting without the interpreter lock lets the other Python threads go on. The
              // inner scope takes the lock back before the bytes are built, also when run throws.
              py::gil_scoped_release release;
              self.run(wanted, cyclic, matches);
            }
            // Byte k of both strings belongs to the k-th index asked for, so repeated indices
            // simply give repeated bytes.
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
          [](Matcher& self, py::object const& index, py::object const& attractor) {
            std::uint64_t const parameter = arguments::whole(index, "index");
            unsigned long const which = arguments::whole(attractor, "attractor");
            std::vector<std::uint64_t> domains, labels, edges;
            {
              py::gil_scoped_release release;
              self.attractor_edges(parameter, which, domains, labels, edges);
            }
            py::list triples;
            // The edges come as one flat list, three words to an edge: six words give two triples,
            // from words 0 to 2 and 3 to 5.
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
