// Registration of the dynamics.
#include "dynamics/domain_graph.h"
#include "module/registration.h"

// Index serves the two casts of label: the method is overloaded, so its bare address would be
// ambiguous. Python chooses by the number of arguments: label(5) asks about domain 5, label(5, 6)
// about the wall from 5 to 6. A negative number does not convert to Index and raises TypeError
// before the library is called.
void register_DomainGraph(py::module_& m) {
  using Index = unsigned long;
  // Naming TypedObject as the base lets a DomainGraph be passed where a TypedObject is wanted, as
  // in the constructors of MorseGraph. pybind11 refuses a base it does not know yet, so
  // register_TypedObject has to run first.
  py::class_<DomainGraph, TypedObject, std::shared_ptr<DomainGraph>>(m, "DomainGraph")
      .def(py::init<>(), "The empty domain graph.")
      .def(py::init<Parameter const&>(), py::arg("parameter"),
           "The state transition graph of a parameter over its domains; ValueError for more than "
           "32 nodes, MemoryError when too large.")
      .def("parameter", &DomainGraph::parameter, "The parameter.")
      .def("digraph", &DomainGraph::digraph, "The transitions as a Digraph.")
      .def("dimension", &DomainGraph::dimension, "The number of nodes.")
      .def("coordinates", &DomainGraph::coordinates, py::arg("domain"),
           "The coordinates of a domain number.")
      .def("label", py::overload_cast<Index>(&DomainGraph::label, py::const_), py::arg("domain"),
           "The label word of a domain (see Parameter.labelling); IndexError beyond the domain "
           "count.")
      .def("label", py::overload_cast<Index, Index>(&DomainGraph::label, py::const_),
           py::arg("source"), py::arg("target"),
           "The label word of the wall crossed from source to target.")
      .def("direction", &DomainGraph::direction, py::arg("source"), py::arg("target"),
           "The dimension along which source and target differ.")
      .def("regulator", &DomainGraph::regulator, py::arg("source"), py::arg("target"),
           "The node whose threshold separates source and target.")
      .def("annotate", &DomainGraph::annotate, py::arg("vertices"),
           "\"FP { x0, x1, ... }\", \"FC\" or \"PC {X, Y}\" for a set of domains; IndexError for a "
           "domain beyond the count.")
      .def("graphviz", &DomainGraph::graphviz, "The Graphviz text of the domain graph.")
      .def("__str__", &DomainGraph::graphviz, "The Graphviz text of the domain graph.");
}
