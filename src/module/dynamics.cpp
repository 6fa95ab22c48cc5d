// Registration of the dynamics.
#include "module/registration.h"

void register_DomainGraph(py::module_&) {}
