// Registration of the automata.
#include "module/registration.h"

void register_LabelledMultidigraph(py::module_&) {}
void register_NFA(py::module_&) {}
void register_CompileRegexToNFA(py::module_&) {}
