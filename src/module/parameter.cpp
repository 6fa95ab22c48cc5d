// Registration of the parameter space.
#include "module/registration.h"
#include "parameter/configuration.h"

void register_ParameterGraph(py::module_&) {}

void register_Configuration(py::module_& m) {
  py::class_<Configuration, std::shared_ptr<Configuration>>(m, "Configuration")
      .def(py::init<>())
      .def("set_path", &Configuration::set_path)
      .def("get_path", &Configuration::get_path);
}

void register_configuration(py::module_& m) { m.def("configuration", &configuration); }
