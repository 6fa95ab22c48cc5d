// Registration of the dynamics.
#include "dynamics/domain_graph.h"
#include "module/registration.h"

void register_DomainGraph(py::module_& m) {
  using Index = unsigned long;
  py::class_<DomainGraph, TypedObject, std::shared_ptr<DomainGraph>>(m, "DomainGraph")
      .def(py::init<>())
      .def(py::init<Parameter const&>())
      .def("parameter", &DomainGraph::parameter)
      .def("digraph", &DomainGraph::digraph)
      .def("dimension", &DomainGraph::dimension)
      .def("coordinates", &DomainGraph::coordinates)
      .def("label", py::overload_cast<Index>(&DomainGraph::label, py::const_))
      .def("label", py::overload_cast<Index, Index>(&DomainGraph::label, py::const_))
      .def("direction", &DomainGraph::direction)
      .def("regulator", &DomainGraph::regulator)
      .def("annotate", &DomainGraph::annotate)
      .def("graphviz", &DomainGraph::graphviz)
      .def("__str__", &DomainGraph::graphviz);
}
