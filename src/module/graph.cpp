// Registration of the graph foundations.
#include "module/registration.h"

void register_Annotation(py::module_&) {}
void register_MorseDecomposition(py::module_&) {}
void register_MorseGraph(py::module_&) {}
void register_Digraph(py::module_&) {}
void register_Poset(py::module_&) {}
void register_Component(py::module_&) {}
void register_ComponentIterator(py::module_&) {}
void register_ComponentContainer(py::module_&) {}
void register_Components(py::module_&) {}
void register_StrongComponents(py::module_&) {}
