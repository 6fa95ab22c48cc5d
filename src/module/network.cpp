// Registration of the network model.
#include "module/registration.h"
#include "network/domain.h"
#include "network/logic_parameter.h"
#include "network/network.h"
#include "network/order_parameter.h"
#include "network/parameter.h"

void register_LogicParameter(py::module_& m) {
  py::class_<LogicParameter, std::shared_ptr<LogicParameter>> cls(m, "LogicParameter");
  cls
      .def(py::init<>())
      .def(py::init<unsigned long, unsigned long, std::string const&>())
      .def("__call__", &LogicParameter::operator())
      .def("bin", &LogicParameter::bin)
      .def("stringify", &LogicParameter::stringify)
      .def("parse", &LogicParameter::parse)
      .def("hex", &LogicParameter::hex)
      .def("adjacencies", &LogicParameter::adjacencies)
      .def("numInputs", &LogicParameter::numInputs)
      .def("numOutputs", &LogicParameter::numOutputs)
      .def("__eq__", &LogicParameter::operator==, py::is_operator())
      .def("__str__", &LogicParameter::stringify);
  def_pickle(cls, 
          [](LogicParameter const& p) {
            return py::make_tuple(p.numInputs(), p.numOutputs(), p.hex());
          },
          [](py::tuple const& state) {
            check_state(state, 3, "LogicParameter");
            return LogicParameter(state[0].cast<unsigned long>(), state[1].cast<unsigned long>(),
                                  state[2].cast<std::string>());
          });
}

void register_Network(py::module_& m) {
  py::class_<Network, std::shared_ptr<Network>> cls(m, "Network");
  cls
      .def(py::init<>())
      .def(py::init<std::string const&>())
      .def("load", &Network::load)
      .def("assign", &Network::assign)
      .def("size", &Network::size)
      .def("index", &Network::index)
      .def("name", &Network::name)
      .def("inputs", &Network::inputs)
      .def("outputs", &Network::outputs)
      .def("logic", &Network::logic)
      .def("essential", &Network::essential)
      .def("interaction", &Network::interaction)
      .def("pos_edge_blowup", &Network::pos_edge_blowup)
      .def("num_thresholds", &Network::num_thresholds)
      .def("order", &Network::order)
      .def("domains", &Network::domains)
      .def("specification", &Network::specification)
      .def("graphviz", &Network::graphviz);
  def_pickle(cls, [](Network const& n) { return py::make_tuple(n.specification()); },
                      [](py::tuple const& state) {
                        check_state(state, 1, "Network");
                        // The state is the specification text, never a file name.
                        Network network;
                        network.assign_specification(state[0].cast<std::string>());
                        return network;
                      });
}

void register_OrderParameter(py::module_& m) {
  py::class_<OrderParameter, std::shared_ptr<OrderParameter>> cls(m, "OrderParameter");
  cls
      .def(py::init<>())
      .def(py::init<unsigned long, unsigned long>())
      .def(py::init<std::vector<unsigned long> const&>())
      .def("__call__", &OrderParameter::operator())
      .def("inverse", &OrderParameter::inverse)
      .def("permutation", &OrderParameter::permutation)
      .def("index", &OrderParameter::index)
      .def("size", &OrderParameter::size)
      .def("stringify", &OrderParameter::stringify)
      .def("parse", &OrderParameter::parse)
      .def("adjacencies", &OrderParameter::adjacencies)
      .def("__eq__", &OrderParameter::operator==, py::is_operator())
      .def("__str__", &OrderParameter::stringify);
  def_pickle(cls, 
          [](OrderParameter const& p) { return py::make_tuple(p.size(), p.index()); },
          [](py::tuple const& state) {
            check_state(state, 2, "OrderParameter");
            return OrderParameter(state[0].cast<unsigned long>(), state[1].cast<unsigned long>());
          });
}

void register_Parameter(py::module_& m) {
  py::class_<Parameter, std::shared_ptr<Parameter>> cls(m, "Parameter");
  cls
      .def(py::init<>())
      .def(py::init<std::vector<LogicParameter>, std::vector<OrderParameter>, Network const&>())
      .def(py::init<Network const&>())
      .def("attracting", &Parameter::attracting)
      .def("absorbing", &Parameter::absorbing)
      .def("regulator", &Parameter::regulator)
      .def("labelling", &Parameter::labelling)
      .def("network", &Parameter::network)
      .def("stringify", &Parameter::stringify)
      .def("parse", &Parameter::parse)
      .def("input_polynomial", &Parameter::input_polynomial)
      .def("output_threshold", &Parameter::output_threshold)
      .def("partialorders", &Parameter::partialorders, py::arg("type") = "")
      .def("logic", &Parameter::logic)
      .def("order", &Parameter::order)
      .def("__str__", &Parameter::stringify);
  def_pickle(cls, 
          [](Parameter const& p) { return py::make_tuple(p.logic(), p.order(), p.network()); },
          [](py::tuple const& state) {
            check_state(state, 3, "Parameter");
            return Parameter(state[0].cast<std::vector<LogicParameter>>(),
                             state[1].cast<std::vector<OrderParameter>>(),
                             state[2].cast<Network>());
          });
}

void register_Domain(py::module_& m) {
  py::class_<Domain, std::shared_ptr<Domain>>(m, "Domain")
      .def(py::init<>())
      .def(py::init<std::vector<unsigned long> const&>())
      .def("size", &Domain::size)
      .def("index", &Domain::index)
      .def("setIndex", &Domain::setIndex)
      .def("left", &Domain::left)
      .def("right", &Domain::right)
      .def("isMin", &Domain::isMin)
      .def("isMax", &Domain::isMax)
      .def("isValid", &Domain::isValid)
      .def("preincrement", [](Domain& d) { return Domain(d.preincrement()); })
      .def(
          "__iter__",
          [](Domain const& d) { return guarded_iterator(d.begin(), d.end()); },
          py::keep_alive<0, 1>())
      .def("__str__", &Domain::str);
}
