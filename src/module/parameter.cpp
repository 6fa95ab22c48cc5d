// Registration of the parameter space.
#include "module/registration.h"

void register_ParameterGraph(py::module_&) {}
void register_Configuration(py::module_&) {}
void register_configuration(py::module_&) {}
