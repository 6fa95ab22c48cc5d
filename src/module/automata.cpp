// Registration of the automata.
#include "automata/labelled_multidigraph.h"
#include "automata/nfa.h"
#include "automata/regex_compiler.h"
#include "module/registration.h"

namespace {

// Diagram texts hold labels as bytes 0..255; they read back as the same
// characters that went in (code points 0..255).
py::str latin1(std::string const& text) {
  // Latin-1 maps each byte to the code point of the same number, so byte 0xE9 becomes U+00E9.
  // Returning the std::string itself would make pybind11 decode it as UTF-8, which fails on a lone
  // byte like that one.
  PyObject* str =
      PyUnicode_DecodeLatin1(text.data(), static_cast<Py_ssize_t>(text.size()), nullptr);
  if (str == nullptr) throw py::error_already_set();
  // The decoder returned a new reference, and steal hands it to the py::str; borrowing it would
  // leak one string per call.
  return py::reinterpret_steal<py::str>(str);
}

// The multigraph methods, bound on LabelledMultidigraph and again on NFA.
template <class Graph>
py::class_<Graph, std::shared_ptr<Graph>> bind_multidigraph(py::module_& m, char const* name) {
  // No base class is named, so Python sees the two graph types as unrelated and each needs its own
  // bindings.
  py::class_<Graph, std::shared_ptr<Graph>> cls(m, name);
  cls.def(py::init<>(), "The empty multigraph.")
      .def("add_vertex", &Graph::add_vertex, "Adds a vertex and returns its number.")
      .def("add_edge", &Graph::add_edge, py::arg("source"), py::arg("target"), py::arg("label"),
           "Adds a labelled edge; IndexError unless source is a vertex.")
      .def("num_vertices", &Graph::num_vertices, "The number of vertices.")
      .def("adjacencies", &Graph::adjacencies, py::arg("v"),
           "{label: targets} of the edges out of v; IndexError unless v is a vertex.")
      .def("unlabelled_adjacencies", &Graph::unlabelled_adjacencies, py::arg("v"),
           "The targets of the edges out of v, whatever their label; IndexError unless v is a "
           "vertex.")
      .def(
          "graphviz", [](Graph const& g) { return latin1(g.graphviz()); },
          "The Graphviz text of the multigraph.");
  return cls;
}

}  // namespace

void register_LabelledMultidigraph(py::module_& m) {
  bind_multidigraph<LabelledMultidigraph>(m, "LabelledMultidigraph");
}

void register_NFA(py::module_& m) {
  // The helper returns the class object, so the automaton's own methods are added to the same
  // Python class as the shared ones.
  bind_multidigraph<NFA>(m, "NFA")
      .def("set_initial", &NFA::set_initial, py::arg("v"), "Makes state v the initial one.")
      .def("set_final", &NFA::set_final, py::arg("v"), "Makes state v the final one.")
      .def("initial", &NFA::initial, "The initial state.")
      .def("final", &NFA::final, "The final state.")
      .def("intersect", &NFA::intersect, py::arg("other"),
           "The product automaton of both and, per product state, its (state, other state) pair.");
}

// A function of the module rather than a constructor of NFA. The class of its result must be
// registered before the first call.
void register_CompileRegexToNFA(py::module_& m) {
  m.def("CompileRegexToNFA", &CompileRegexToNFA, py::arg("regex"),
        "The automaton of a regular expression; ValueError for one that does not parse.");
}
