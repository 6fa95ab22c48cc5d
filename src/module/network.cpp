// Registration of the network model.
#include "module/registration.h"

void register_LogicParameter(py::module_&) {}
void register_Network(py::module_&) {}
void register_OrderParameter(py::module_&) {}
void register_Parameter(py::module_&) {}
void register_Domain(py::module_&) {}
