// Registration of the automata.
#include "automata/labelled_multidigraph.h"
#include "automata/nfa.h"
#include "automata/regex_compiler.h"
#include "module/registration.h"

namespace {

// Diagram texts hold labels as bytes 0..255; they read back as the same
// characters that went in (code points 0..255).
py::str latin1(std::string const& text) {
  PyObject* str = PyUnicode_DecodeLatin1(text.data(), static_cast<Py_ssize_t>(text.size()), nullptr);
  if (str == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(str);
}

// The multigraph methods, bound on LabelledMultidigraph and again on NFA.
template <class Graph>
py::class_<Graph, std::shared_ptr<Graph>> bind_multidigraph(py::module_& m, char const* name) {
  py::class_<Graph, std::shared_ptr<Graph>> cls(m, name);
  cls.def(py::init<>())
      .def("add_vertex", &Graph::add_vertex)
      .def("add_edge", &Graph::add_edge)
      .def("num_vertices", &Graph::num_vertices)
      .def("adjacencies", &Graph::adjacencies)
      .def("unlabelled_adjacencies", &Graph::unlabelled_adjacencies)
      .def("graphviz", [](Graph const& g) { return latin1(g.graphviz()); });
  return cls;
}

}  // namespace

void register_LabelledMultidigraph(py::module_& m) {
  bind_multidigraph<LabelledMultidigraph>(m, "LabelledMultidigraph");
}

void register_NFA(py::module_& m) {
  bind_multidigraph<NFA>(m, "NFA")
      .def("set_initial", &NFA::set_initial)
      .def("set_final", &NFA::set_final)
      .def("initial", &NFA::initial)
      .def("final", &NFA::final)
      .def("intersect", &NFA::intersect);
}

void register_CompileRegexToNFA(py::module_& m) { m.def("CompileRegexToNFA", &CompileRegexToNFA); }
