// kavel._batch: the compiled batch sweep of the kavel package.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "batch/arguments.h"
#include "batch/sweeper.h"
#include "common/checks.h"
#include "module/binding.h"

// These are declared here by hand, so each signature must match its definition in the file named
// beside it, or the module does not link.
void register_matcher(pybind11::module_& m);         // batch/matcher_binding.cpp
void register_graph_columns(pybind11::module_& m);   // batch/graph_columns_binding.cpp
void register_bit_attractors(pybind11::module_& m);  // batch/bit_attractors_binding.cpp
void register_reacher(pybind11::module_& m);         // batch/reacher_binding.cpp

namespace py = pybind11;

namespace {

// ids as little-endian 32-bit words (the byte order array('I') reads).
py::bytes id_bytes(std::vector<std::uint32_t> const& ids) {
  // Shifting out the bytes makes the result independent of the host's byte order: id 258 becomes
  // 02 01 00 00. Creating the bytes object needs the interpreter lock, so callers must have left
  // their release scope first.
  std::string bytes(4 * ids.size(), '\0');
  for (std::size_t i = 0; i < ids.size(); ++i)
    for (int b = 0; b < 4; ++b) bytes[4 * i + b] = static_cast<char>((ids[i] >> (8 * b)) & 0xFF);
  return py::bytes(bytes);
}

// The admitted codes argument of a Sweeper: None, or per node None or a
// sequence of whole numbers.
std::optional<Sweeper::Codes> codes_of(py::handle value) {
  // None for the whole argument gives nullopt, which is not the same as an empty sequence: that
  // one gives an empty list of nodes.
  if (value.is_none()) return std::nullopt;
  // A str counts as a sequence as well, so it is refused by name; otherwise "12" would be walked
  // as the entries "1" and "2".
  if (!py::isinstance<py::sequence>(value) || py::isinstance<py::str>(value))
    throw py::type_error("codes is None or one entry per node, not " +
                         std::string(py::str(py::type::of(value).attr("__name__"))));
  Sweeper::Codes codes;
  for (py::handle node : py::reinterpret_borrow<py::sequence>(value)) {
    if (node.is_none()) {
      // A node given as None still takes its place in the list, since entries are matched to nodes
      // by position. An empty sequence is kept apart from it, as an empty list of codes.
      codes.emplace_back(std::nullopt);
      continue;
    }
    if (!py::isinstance<py::sequence>(node) || py::isinstance<py::str>(node))
      throw py::type_error("a node's codes are None or a sequence of logic codes, not " +
                           std::string(py::str(py::type::of(node).attr("__name__"))));
    std::vector<unsigned long> admitted;
    for (py::handle code : py::reinterpret_borrow<py::sequence>(node))
      admitted.push_back(arguments::whole(code, "a logic code"));
    codes.emplace_back(std::move(admitted));
  }
  return codes;
}

}  // namespace

// Whole-number arguments are bound as py::object and read by arguments::whole, so a wrong one is
// reported by name and not through pybind11's signature mismatch. Methods that do long work
// convert their arguments first, compute without the interpreter lock, and build Python objects
// once they hold it again.
PYBIND11_MODULE(_batch, m) {
  m.doc() = "Compiled batch sweep: the Morse graphs of a range of parameters in one call.";
  py::class_<Sweeper>(m, "Sweeper")
      .def(py::init([](std::string const& network_spec, std::string const& logic_path,
                       std::string const& semantics, py::object const& codes, bool bit_parallel,
                       py::object const& logic) {
             // Both conversions finish before the constructor runs, so a malformed argument throws
             // without a Sweeper having been made.
             return std::make_unique<Sweeper>(network_spec, logic_path, semantics, codes_of(codes),
                                              bit_parallel, arguments::logic_codes(logic, "logic"));
           }),
           py::arg("network_spec"), py::arg("logic_path"), py::arg("semantics") = "domain",
           py::arg("codes") = py::none(), py::arg("bit_parallel") = true,
           py::arg("logic") = py::none(),
           "logic: per node the logic codes (hexadecimal truth tables) its digit runs over, in "
           "place of the logic resources (the space is numbered by these lists alone).")
      .def(
          "statistics",
          [](Sweeper const& self) {
            // The counts are taken in one call and the dict is filled from that copy, so its
            // entries all come from the same reading.
            Sweeper::Statistics const s = self.statistics();
            py::dict d;
            d["full"] = s.full;
            d["keyed"] = s.keyed;
            d["walked"] = s.walked;
            d["keys"] = s.keys;
            d["tie_broken"] = s.tie_broken;
            d["tie_classes"] = s.tie_classes;
            return d;
          },
          "How the parameters swept so far were computed: by the full pipeline ('full'), by "
          "the bit-parallel kernel's key alone ('keyed'), by the key and the order in which the "
          "strong components' walk meets the Morse sets ('walked'), and the keys kept ('keys'; "
          "'tie_broken' of them need the walk, 'tie_classes' of those only for classes of "
          "ties).")
      .def(
          "run_chunk",
          [](Sweeper& self, py::object const& first, py::object const& last, bool basins) {
            // Both bounds are read while the interpreter lock is still held, because
            // arguments::whole calls into Python and may throw a Python exception.
            unsigned long const start = arguments::whole(first, "start"),
                                stop = arguments::whole(last, "stop");
            // These are plain C++ containers, so they can be filled while the lock is released;
            // they become Python objects only after the inner block.
            std::vector<std::uint32_t> ids;
            std::vector<std::pair<Sweeper::Result, unsigned long>> graphs;
            Sweeper::Basins found;
            {
              // The inner block ends the release. If run_chunk throws, unwinding takes the lock
              // back before pybind11 turns the exception into a Python one. Nothing inside may
              // touch a Python object, and `basins` is usable there only because it is a plain
              // bool.
              py::gil_scoped_release release;
              self.run_chunk(start, stop, ids, graphs, basins ? &found : nullptr);
            }
            py::list results;
            // Keeps the order of `graphs`, because the ids refer to entries by position: id 2
            // means the third tuple. Sorting or filtering here would break that link.
            for (auto const& g : graphs)
              results.append(py::make_tuple(py::str(g.first->sha256), py::str(g.first->facts),
                                            py::str(g.first->json), g.second));
            // The length of the returned tuple follows the flag, two entries without basins and
            // four with them, so callers must unpack according to what they asked for.
            if (!basins) return py::tuple(py::make_tuple(id_bytes(ids), results));
            // The size of found.counts is passed as a number of bytes, so its elements must stay
            // one byte wide. The records go through basin_record_bytes, which fixes their byte
            // order.
            return py::tuple(py::make_tuple(
                id_bytes(ids), results,
                py::bytes(reinterpret_cast<char const*>(found.counts.data()), found.counts.size()),
                py::bytes(basin_record_bytes(found.records))));
          },
          py::arg("start"), py::arg("stop"), py::arg("basins") = false,
          "(ids, graphs): the range numbered within itself; ids holds one little-endian uint32 "
          "per parameter, 0, 1, ... in order of first meeting, and graphs, per number, "
          "(sha256, facts, json, count).  With basins, (ids, graphs, counts, records): also the "
          "basins of every parameter's Morse sets as Reacher.basins gives them (count 255: "
          "beyond the kernel, not computed).")
      .def("held", &Sweeper::held, "How many results and kernel keys the sweeper holds.")
      .def("forget", &Sweeper::forget, py::call_guard<py::gil_scoped_release>(),
           "Forgets every result met, in every sibling: ids start again at 0.")
      .def("limit", &Sweeper::limit, py::arg("text_bytes"), py::arg("results"),
           "Lowers the bounds of the cache shared with the siblings: bytes of the texts of "
           "results kept (a result whose text was dropped is computed again when a chunk needs "
           "it), and results whose ids are kept (past them the table of ids starts afresh, and "
           "a result met again may get a new id).")
      .def("sibling", &Sweeper::sibling,
           "A sweeper of the same space that shares this one's results and kernel keys, with "
           "its own buffers: siblings run side by side in threads (the interpreter lock is "
           "released while they compute) and learn each result once between them.")
      .def("size", &Sweeper::size, "The number of parameters of the (restricted) space.")
      .def(
          "full_index",
          [](Sweeper const& self, py::object const& i) {
            return self.full_index(arguments::whole(i, "a parameter number"));
          },
          py::arg("i"), "The parameter graph index of parameter i of the restricted space.")
      .def(
          "run",
          [](Sweeper& self, py::object const& first, py::object const& last) {
            // As in run_chunk, the bounds are converted before the lock is released.
            unsigned long const start = arguments::whole(first, "start"),
                                stop = arguments::whole(last, "stop");
            std::vector<std::uint32_t> ids;
            std::vector<Sweeper::Found> found;
            {
              // Other Python threads can run during the sweep, so siblings make progress side by
              // side. The lock is back before the list below is built.
              py::gil_scoped_release release;
              self.run(start, stop, ids, found);
            }
            // Holds only the results first met in this call, so a position in it is not an id.
            // Each tuple therefore carries its own id, and ids of results met earlier do not
            // appear in the list at all.
            py::list fresh;
            for (auto& f : found)
              fresh.append(
                  py::make_tuple(f.id, py::str(f.json), py::str(f.sha256), py::str(f.facts)));
            return py::make_tuple(id_bytes(ids), fresh);
          },
          py::arg("start"), py::arg("stop"),
          "(ids, new): ids holds one little-endian uint32 per parameter; new lists (id, json, "
          "sha256, facts) for the results first met in this call.");
  m.def(
      "memory_need",
      [](py::object const& nodes) {
        // Needs no Sweeper, so a caller can compare the answer with memory_budget before building
        // one.
        return Sweeper::memory_need(arguments::whole(nodes, "nodes"));
      },
      py::arg("nodes"),
      "Bytes a sweeper of a network of this many nodes needs, at most (the largest unsigned "
      "64-bit number where that does not fit in one).");
  m.def(
      "memory_per_domain",
      [](py::object const& nodes) {
        return Sweeper::memory_per_domain(arguments::whole(nodes, "nodes"));
      },
      py::arg("nodes"),
      "Bytes per domain a sweeper of a network of this many nodes needs: memory_need is "
      "2**nodes times this.");
  m.def("memory_budget", &kvl::memory_budget,
        "Bytes one process may take: half of the machine's memory (0 when unknown).");
  // The other classes and functions are added before the two closing calls. Those receive nothing
  // but the module, so a class registered after them could be missed.
  register_matcher(m);
  register_graph_columns(m);
  register_bit_attractors(m);
  register_reacher(m);
  // An instance made without __init__ is refused, not read; pickling any
  // instance under any protocol is a TypeError, not an abort.
  guard_module_classes(m);
  define_pickle_protocols(m);
}
