// kavel._batch.ColumnReader: the binding of GraphColumns, with the canonical
// labelling of each shape asked of a Python function once and remembered.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "batch/graph_columns.h"

namespace py = pybind11;

namespace {

// The table of shapes is shared by the threads that call read on one object and has no mutex: the
// interpreter lock is its only guard, so shapes_ and order_ must not be touched inside a released
// block.
class ColumnReader {
 public:
  explicit ColumnReader(py::function canonical_order) : order_(std::move(canonical_order)) {}

  // The text is read, and its key made, with the interpreter lock released
  // (threads read side by side); the table of shapes is used with it held.
  py::tuple read(std::string const& text) {
    // Optional, because the object has to be constructed inside the released block and outlive it.
    std::optional<GraphColumns> read;
    std::string shape;
    {
      py::gil_scoped_release release;
      read.emplace(text);
      shape = read->shape_key();
    }
    GraphColumns const& columns = *read;
    auto found = shapes_.find(shape);
    if (found == shapes_.end()) {
      std::vector<unsigned long> old;
      // An empty Morse graph never asks Python; its labelling is the empty list.
      if (columns.size() != 0) {
        py::tuple edges(columns.edges().size());
        for (std::size_t e = 0; e < columns.edges().size(); ++e)
          edges[e] = py::make_tuple(columns.edges()[e].first, columns.edges()[e].second);
        py::tuple colours = py::cast(columns.colours());
        // Other threads may run during this call and change the table, so found is not used again
        // until the emplace below sets it anew. An exception raised here leaves the table as it
        // was.
        py::object const order = order_(columns.size(), edges, colours);
        try {
          old = order.cast<std::vector<unsigned long>>();
        } catch (py::cast_error const&) {
          throw py::type_error(
              "canonical_order gives the Morse set at each place (whole numbers), not " +
              std::string(py::str(py::type::of(order).attr("__name__"))));
        }
      }
      // Clearing comes before the insertion, so that found stays valid. If another thread has
      // added the same shape meanwhile, emplace keeps that entry and returns it.
      if (shapes_.size() >= kShapes) shapes_.clear();
      found = shapes_.emplace(shape, std::move(old)).first;
    }
    // A copy, not a reference: once the lock is released below, another thread may clear the table
    // and destroy the entry.
    std::vector<unsigned long> const old = found->second;
    std::string key, labels;
    {
      py::gil_scoped_release release;
      key = columns.key(old);
      labels = columns.labels();
    }
    py::list minimal;
    for (bool m : columns.minimal()) minimal.append(m);
    return py::make_tuple(
        py::make_tuple(key, columns.size(), labels, columns.fixed_points(), columns.cyclic()),
        minimal);
  }

 private:
  // Shapes remembered at most (memory stays bounded).
  static constexpr std::size_t kShapes = 1U << 15;
  py::function order_;
  std::unordered_map<std::string, std::vector<unsigned long>> shapes_;
};

}  // namespace

void register_graph_columns(py::module_& m) {
  py::class_<ColumnReader>(m, "ColumnReader",
                           "Reads what the result database records of Morse graph texts.")
      .def(py::init<py::function>(), py::arg("canonical_order"),
           "canonical_order(n, edges, colours) gives the Morse set at each place of the "
           "canonical labelling of a coloured cover graph; it is asked once per shape.")
      .def("read", &ColumnReader::read, py::arg("text"),
           "((invariant key, Morse sets, annotation labels as JSON, minimal fixed points, "
           "minimal cyclic sets), [whether each Morse set is minimal]) of a Morse graph JSON "
           "text; ValueError when the text is not one this reader renders exactly.");
  m.def(
      "set_bytes",
      [](std::string const& facts, std::vector<bool> const& minimal) {
        // Wrapped as bytes because pybind11 would turn a plain std::string into a Python str by
        // decoding it as UTF-8, which arbitrary binary words need not satisfy.
        return py::bytes(stored_set_words(facts, minimal));
      },
      py::arg("facts"), py::arg("minimal"),
      "The stored words of a result's Morse sets (nine bytes each: [AND, OR] of its "
      "domains as recorded in the facts text, little-endian uint32, and the flags "
      "byte), the minimal ones first; ValueError unless the facts record one pair per "
      "Morse set.");
}
