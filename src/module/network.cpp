// Registration of the network model.
#include "network/network.h"

#include "module/registration.h"
#include "network/domain.h"
#include "network/logic_parameter.h"
#include "network/order_parameter.h"
#include "network/parameter.h"

// Parameter holds one of these per node, and its constructor and pickle state take vectors of
// them, so this class has to be registered for any Parameter to be built from Python or unpickled.
void register_LogicParameter(py::module_& m) {
  // The shared_ptr holder lets Python and C++ own an instance together. It is part of the type's
  // registration: C++ functions that take or return a shared_ptr to the class rely on it, so it
  // cannot be changed for this line alone.
  py::class_<LogicParameter, std::shared_ptr<LogicParameter>> cls(m, "LogicParameter");
  // Defining __eq__ without __hash__ makes pybind11 set __hash__ to None, so instances compare by
  // value but cannot be dict keys or set members. With py::is_operator a comparison to a foreign
  // type returns NotImplemented, which lets Python fall back to its own rule instead of raising
  // TypeError.
  cls.def(py::init<>(), "The empty logic parameter.")
      .def(py::init<unsigned long, unsigned long, std::string const&>(), py::arg("n"), py::arg("m"),
           py::arg("hex"),
           "The logic of a node with n inputs and m thresholds from its hexadecimal code; "
           "ValueError for a code that does not fit.")
      .def("__call__", &LogicParameter::operator(), py::arg("inputs"), py::arg("output"),
           "Whether the input combination (one bool per input) lies above the output's threshold.")
      .def("bin", &LogicParameter::bin, py::arg("combination"),
           "The number of thresholds that input combination c lies above; IndexError for c beyond "
           "the table.")
      .def("stringify", &LogicParameter::stringify, "The JSON text [n, m, \"hex\"].")
      .def("parse", &LogicParameter::parse, py::arg("text"),
           "Reads a JSON text [n, m, \"hex\"]; ValueError for other text.")
      .def("hex", &LogicParameter::hex, "The hexadecimal code.")
      .def("adjacencies", &LogicParameter::adjacencies,
           "The logic parameters one bit of the code away.")
      .def("numInputs", &LogicParameter::numInputs, "The number of inputs n.")
      .def("numOutputs", &LogicParameter::numOutputs, "The number of thresholds m.")
      .def("__eq__", &LogicParameter::operator==, py::is_operator(), py::arg("other"),
           "Whether both have the same inputs, thresholds and code.")
      .def("__str__", &LogicParameter::stringify, "The JSON text [n, m, \"hex\"].");
  // The getter's tuple and the setter's reads have to agree in length, order and types. A change
  // to one side needs the same change to the other and to the count given to check_state, and
  // pickles written earlier then no longer load.
  def_pickle(
      cls,
      [](LogicParameter const& p) {
        // The code alone does not say how many inputs and thresholds it is for, so both numbers
        // travel with it, in the argument order of the three-argument constructor.
        return py::make_tuple(p.numInputs(), p.numOutputs(), p.hex());
      },
      [](py::tuple const& state) {
        // The length is checked before an entry is read: state[2] of a shorter tuple would
        // otherwise fail with an error that does not name the class.
        check_state(state, 3, "LogicParameter");
        // Unpickling uses the same constructor as Python callers, so a code that does not fit n
        // and m is refused here too. An entry of the wrong kind, such as -1 for n, already fails
        // in its cast.
        return LogicParameter(state[0].cast<unsigned long>(), state[1].cast<unsigned long>(),
                              state[2].cast<std::string>());
      });
}

// Nodes are addressed by number in these methods; index() and name() translate between numbers and
// names. interaction() and order() take an edge instead, as a source and a target.
void register_Network(py::module_& m) {
  py::class_<Network, std::shared_ptr<Network>> cls(m, "Network");
  // order(source, target) counts from 0 among the out-edges of source, so it stays below
  // num_thresholds(source). A node with 3 out-edges has 3 thresholds and edge positions 0, 1 and
  // 2.
  cls.def(py::init<>(), "The empty network.")
      .def(py::init<std::string const&>(), py::arg("specification"),
           "A network from a specification text or the name of a file holding one; RuntimeError or "
           "ValueError for one that does not read.")
      .def("load", &Network::load, py::arg("filename"),
           "Reads the network from a file; RuntimeError for a missing file, ValueError for text "
           "that does not read.")
      .def("assign", &Network::assign, py::arg("specification"),
           "Reads the network from a specification text or a file name; RuntimeError or ValueError "
           "for one that does not read.")
      .def("size", &Network::size, "The number of nodes.")
      .def("index", &Network::index, py::arg("name"),
           "The number of the node named so; ValueError for an unknown name.")
      .def("name", &Network::name, py::arg("node"),
           "The name of a node; IndexError for a number >= size().")
      .def("inputs", &Network::inputs, py::arg("node"),
           "The nodes that regulate a node, in the order its logic lists them; IndexError for a "
           "number >= size().")
      .def("outputs", &Network::outputs, py::arg("node"),
           "The nodes a node regulates; IndexError for a number >= size().")
      .def("logic", &Network::logic, py::arg("node"),
           "The node's logic as sums of products of input positions; IndexError for a number >= "
           "size().")
      .def("essential", &Network::essential, py::arg("node"),
           "Whether every input of the node is essential (\": E\"); IndexError for a number >= "
           "size().")
      .def("interaction", &Network::interaction, py::arg("source"), py::arg("target"),
           "Whether the edge source -> target activates (False: it represses); ValueError when "
           "there is no such edge.")
      .def("pos_edge_blowup", &Network::pos_edge_blowup,
           "Whether the network was read with positive edges blown up.")
      .def("num_thresholds", &Network::num_thresholds, py::arg("node"),
           "The number of thresholds of a node (its out-edges); IndexError for a number >= size().")
      .def("order", &Network::order, py::arg("source"), py::arg("target"),
           "The position of the edge source -> target among source's out-edges; ValueError when "
           "there is no such edge.")
      .def("domains", &Network::domains, "The number of domains along each node's axis.")
      .def("specification", &Network::specification, "The specification text of the network.")
      .def("graphviz", &Network::graphviz, "The Graphviz text of the network.");
  // The text is the whole state. Everything else a Network holds is worked out again by reading
  // it, so specification() has to return text that assign_specification() accepts and that
  // describes the same network.
  def_pickle(
      cls, [](Network const& n) { return py::make_tuple(n.specification()); },
      [](py::tuple const& state) {
        check_state(state, 1, "Network");
        // The state is the specification text, never a file name.
        Network network;
        // The one-argument constructor and assign() would also take the string as a file name,
        // which would make the result of unpickling depend on the files present where it happens.
        network.assign_specification(state[0].cast<std::string>());
        return network;
      });
}

void register_OrderParameter(py::module_& m) {
  py::class_<OrderParameter, std::shared_ptr<OrderParameter>> cls(m, "OrderParameter");
  // The constructors differ in their number of arguments (none, two, one), so pybind11 can tell
  // them apart by count. A second constructor with one argument would make the order of these
  // lines matter, because overloads are tried in the order they are defined.
  cls.def(py::init<>(), "The empty order parameter.")
      .def(py::init<unsigned long, unsigned long>(), py::arg("m"), py::arg("k"),
           "The k-th permutation of m thresholds.")
      .def(py::init<std::vector<unsigned long> const&>(), py::arg("permutation"),
           "The order parameter of a permutation; ValueError unless it is one.")
      .def("__call__", &OrderParameter::operator(), py::arg("j"),
           "The position of threshold j; IndexError for j >= size().")
      .def("inverse", &OrderParameter::inverse, py::arg("i"),
           "The threshold at position i; IndexError for i >= size().")
      .def("permutation", &OrderParameter::permutation, "The permutation.")
      .def("index", &OrderParameter::index,
           "The number of the permutation among those of its size.")
      .def("size", &OrderParameter::size, "The number of thresholds.")
      .def("stringify", &OrderParameter::stringify, "The JSON text of the permutation.")
      .def("parse", &OrderParameter::parse, py::arg("text"),
           "Reads the permutation from a JSON text; ValueError for other text.")
      .def("adjacencies", &OrderParameter::adjacencies,
           "The order parameters one swap of neighbouring thresholds away.")
      .def("__eq__", &OrderParameter::operator==, py::is_operator(), py::arg("other"),
           "Whether both are the same permutation.")
      .def("__str__", &OrderParameter::stringify, "The JSON text of the permutation.");
  // A permutation is stored as its size and its number among those of that size. Three thresholds
  // have 3! = 6 permutations, so the state of one of them is (3, k) with k from 0 to 5.
  def_pickle(
      cls, [](OrderParameter const& p) { return py::make_tuple(p.size(), p.index()); },
      [](py::tuple const& state) {
        check_state(state, 2, "OrderParameter");
        // This relies on the (m, k) constructor undoing size() and index(). If the numbering of
        // permutations changed, stored pickles would still load but give a different permutation.
        return OrderParameter(state[0].cast<unsigned long>(), state[1].cast<unsigned long>());
      });
}

// Parameter is built from LogicParameter, OrderParameter and Network, so a change in how one of
// those three is constructed or pickled reaches this class as well.
void register_Parameter(py::module_& m) {
  py::class_<Parameter, std::shared_ptr<Parameter>> cls(m, "Parameter");
  // An example of a labelling() word: with D = 3 nodes, flow leaving through the lower wall of
  // dimension 0 and the upper wall of dimension 2 sets bits 0 and 3 + 2 = 5, which gives 1 + 32 =
  // 33. Each node takes two bits, so 32 nodes fill a 64-bit word.
  cls.def(py::init<>(), "The empty parameter.")
      .def(py::init<std::vector<LogicParameter>, std::vector<OrderParameter>, Network const&>(),
           py::arg("logic"), py::arg("order"), py::arg("network"),
           "A parameter from one logic and one order parameter per node of a network.")
      .def(py::init<Network const&>(), py::arg("network"),
           "The parameter of a network without logic or order yet.")
      .def("attracting", &Parameter::attracting, py::arg("domain"),
           "Whether the flow leaves the domain through none of its walls; IndexError unless the "
           "domain has a coordinate per node.")
      .def("absorbing", &Parameter::absorbing, py::arg("domain"), py::arg("dimension"),
           py::arg("direction"),
           "Whether the flow stays inside the domain at its wall of a dimension (direction -1 "
           "lower, +1 upper); IndexError for a domain or dimension that does not fit.")
      .def("regulator", &Parameter::regulator, py::arg("variable"), py::arg("threshold"),
           "The node whose edge sets threshold number `threshold` of `variable`; IndexError for "
           "numbers that do not fit.")
      .def("labelling", &Parameter::labelling,
           "One label word per domain: bit d when the flow leaves through the lower wall of "
           "dimension d, bit D + d through the upper one; ValueError for more than 32 nodes or "
           "logic that does not fit, MemoryError when too large.")
      .def("network", &Parameter::network, "The network.")
      .def("stringify", &Parameter::stringify, "The JSON text {\"logic\": ..., \"order\": ...}.")
      .def("parse", &Parameter::parse, py::arg("text"),
           "Reads logic and order from a JSON text; ValueError for other text.")
      .def("input_polynomial", &Parameter::input_polynomial, py::arg("k"), py::arg("i"),
           "The text of the k-th input combination of node i as a polynomial.")
      .def("output_threshold", &Parameter::output_threshold, py::arg("j"), py::arg("i"),
           "The text of the j-th output threshold of node i.")
      .def("partialorders", &Parameter::partialorders, py::arg("type") = "",
           "The partial orders of the parameter's inequalities as text; RuntimeError for an "
           "unknown type.")
      .def("logic", &Parameter::logic, "One logic parameter per node.")
      .def("order", &Parameter::order, "One order parameter per node.")
      .def("__str__", &Parameter::stringify, "The JSON text (stringify()).");
  // The entries are themselves instances of bound classes, so pickle handles each through its own
  // __reduce_ex__. All three of those classes have a def_pickle; without one of them, pickling a
  // Parameter would fail with TypeError.
  def_pickle(
      cls, [](Parameter const& p) { return py::make_tuple(p.logic(), p.order(), p.network()); },
      [](py::tuple const& state) {
        check_state(state, 3, "Parameter");
        // The casts turn the two sequences back into vectors, and the arguments follow the
        // constructor's order: logic, order, network.
        return Parameter(state[0].cast<std::vector<LogicParameter>>(),
                         state[1].cast<std::vector<OrderParameter>>(), state[2].cast<Network>());
      });
}

// There is no __getstate__ in this class, so define_pickle_protocols makes pickling a Domain raise
// TypeError. The limits and the index are enough to make an equal one by hand.
void register_Domain(py::module_& m) {
  // preincrement moves the object itself and returns a separate Domain, so moving one later leaves
  // the other in place. A walk over limits [2, 3] meets 2 * 3 = 6 domains, and isValid() tells
  // when it has left the grid. The iterator is built on d.begin() and d.end(), so keep_alive<0, 1>
  // holds the Domain for as long as the iterator lives; without it, iterating over a temporary
  // would read freed memory.
  py::class_<Domain, std::shared_ptr<Domain>>(m, "Domain")
      .def(py::init<>(), "The empty domain.")
      .def(py::init<std::vector<unsigned long> const&>(), py::arg("limits"),
           "The first domain of a grid with limits[d] domains along axis d.")
      .def("size", &Domain::size, "The number of coordinates.")
      .def("index", &Domain::index, "The number of the domain in its grid.")
      .def("setIndex", &Domain::setIndex, py::arg("index"), "Moves to the domain with that number.")
      .def("left", &Domain::left, py::arg("d"), "The number of the neighbour below along axis d.")
      .def("right", &Domain::right, py::arg("d"), "The number of the neighbour above along axis d.")
      .def("isMin", &Domain::isMin, py::arg("d"), "Whether the domain is the lowest along axis d.")
      .def("isMax", &Domain::isMax, py::arg("d"), "Whether the domain is the highest along axis d.")
      .def("isValid", &Domain::isValid, "Whether the domain lies inside its grid.")
      .def(
          "preincrement", [](Domain& d) { return Domain(d.preincrement()); },
          "Moves to the next domain and returns it.")
      .def(
          "__iter__", [](Domain const& d) { return guarded_iterator(d.begin(), d.end()); },
          py::keep_alive<0, 1>(), "The coordinates.")
      .def("__str__", &Domain::str, "The coordinates as text.");
}
