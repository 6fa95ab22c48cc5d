// Registration of the parameter space.
#include "module/registration.h"
#include "parameter/configuration.h"
#include "parameter/parameter_graph.h"
#include "parameter/parameter_sampler.h"
#include "parameter/single_gene_query.h"

// A parameter graph numbers all parameters of one network, and parameter() and index() translate
// between a number and a Parameter.
void register_ParameterGraph(py::module_& m) {
  py::class_<ParameterGraph, std::shared_ptr<ParameterGraph>> cls(m, "ParameterGraph");
  // The result of index() has to be checked before it is passed on: 2^64 - 1 means no number, and
  // parameter() refuses it as not below size(). The sizes multiply: two nodes with logic sizes 3
  // and 6 and order sizes 1 and 2 give fixedordersize() 18, reorderings() 2 and 36 parameters.
  cls.def(py::init<>(), "The empty parameter graph.")
      .def(py::init<Network const&>(), py::arg("network"),
           "The parameter graph of a network over the logic resources of the configured directory; "
           "RuntimeError for a missing resource, OverflowError beyond 64 bits of parameters.")
      .def("size", &ParameterGraph::size, "The number of parameters.")
      .def("dimension", &ParameterGraph::dimension, "The number of nodes.")
      .def("logicsize", &ParameterGraph::logicsize, py::arg("node"),
           "The number of logic parameters of a node; IndexError for a number >= dimension().")
      .def("ordersize", &ParameterGraph::ordersize, py::arg("node"),
           "The number of order parameters of a node; IndexError for a number >= dimension().")
      .def("factorgraph", &ParameterGraph::factorgraph, py::arg("node"),
           "The hexadecimal codes of a node's logic parameters; IndexError for a number >= "
           "dimension().")
      .def("parameter", &ParameterGraph::parameter, py::arg("index"),
           "The parameter with that number; RuntimeError unless index < size().")
      .def("index", &ParameterGraph::index, py::arg("parameter"),
           "The number of a parameter (2^64 - 1 when it has none); ValueError for a parameter of "
           "fewer nodes.")
      .def("adjacencies", &ParameterGraph::adjacencies, py::arg("index"), py::arg("type") = "",
           "The numbers of a parameter's neighbours, ascending; type \"pre\" (or \"\"), \"codim1\" "
           "or \"fixedorder\".")
      .def("network", &ParameterGraph::network, "The network.")
      .def("fixedordersize", &ParameterGraph::fixedordersize,
           "The number of parameters of one order (the product of the logic sizes).")
      .def("reorderings", &ParameterGraph::reorderings,
           "The number of orders (the product of the order sizes).")
      .def("__str__", &ParameterGraph::str, "A text naming the network and the sizes.");
  // The graph of the default constructor (no network, no parameters) pickles
  // as (None,): a graph built from an empty network has one parameter, so the
  // empty network alone would not restore it.
  def_pickle(
      cls,
      [](ParameterGraph const& graph) -> py::tuple {
        // Both numbers are tested because dimension 0 alone does not single out the default graph:
        // that one has size 0, the graph of an empty network size 1.
        if (graph.size() == 0 && graph.dimension() == 0) return py::make_tuple(py::none());
        // Only the network is stored, so pickles stay small, but loading needs the logic resources
        // and fails without them. If those resources differ, the same number can mean another
        // parameter.
        return py::make_tuple(graph.network());
      },
      [](py::tuple const& state) {
        check_state(state, 1, "ParameterGraph");
        // None has to be handled before the cast, which would throw because None cannot become a
        // Network value.
        if (state[0].is_none()) return ParameterGraph();
        // Reads the logic resources again, under the path configured now.
        return ParameterGraph(state[0].cast<Network>());
      });
}

// Like the sampler and the gene query below, this class defines no __getstate__, so pickling an
// instance raises TypeError.
void register_Configuration(py::module_& m) {
  py::class_<Configuration, std::shared_ptr<Configuration>>(m, "Configuration")
      .def(py::init<>(), "A configuration of its own (changing it moves nothing else).")
      .def(
          "set_path", &Configuration::set_path, py::arg("path"),
          "Sets the directory of the logic resources; ValueError for a name with NUL or not UTF-8.")
      .def("get_path", &Configuration::get_path, "The directory of the logic resources.");
}

void register_configuration(py::module_& m) {
  // No return value policy is given, so pybind11 would copy a returned reference but share a
  // returned shared_ptr. A set_path() on the result reaches the library only if the function
  // returns a shared object.
  m.def("configuration", &configuration,
        "The process-wide configuration the library reads its resources through.");
}

void register_ParameterSampler(py::module_& m) {
  // pybind11 reports std::out_of_range as IndexError, which is how the "map::at" text of a failed
  // lookup reaches Python.
  py::class_<ParameterSampler, std::shared_ptr<ParameterSampler>>(m, "ParameterSampler")
      .def(py::init<>(), "A sampler without a network.")
      .def(py::init<Network const&>(), py::arg("network"),
           "A sampler of a network, reading the sampler database of the configured directory; "
           "RuntimeError for a missing one.")
      .def("sample", &ParameterSampler::sample, py::arg("parameter"),
           "One real-valued point of the parameter's region as JSON text; IndexError (\"map::at\") "
           "for a code without an instance.");
}

void register_NewComputeSingleGeneQuery(py::module_& m) {
  // The Python name differs from the C++ one, and the messages below spell out the Python name, so
  // renaming the class means changing them too. The labeller is kept from construction and called
  // when the query runs, so a bad one shows up in __call__.
  py::class_<ComputeSingleGeneQuery, std::shared_ptr<ComputeSingleGeneQuery>>(
      m, "NewComputeSingleGeneQuery")
      .def(py::init<Network const&, std::string const&, ComputeSingleGeneQuery::Labeller>(),
           py::arg("network"), py::arg("gene"), py::arg("labeller"),
           "Walks the logic codes of one gene for every setting of the others, naming each code by "
           "labeller(index); ValueError for an unknown gene.")
      .def(
          "__call__",
          [](ComputeSingleGeneQuery const& query, unsigned long reduced) {
            // The labeller's result converts to one character here; anything
            // else is named in one line instead of the binding layer's words.
            try {
              // An exception raised inside the labeller arrives as error_already_set, matches
              // neither handler and reaches the caller unchanged, even when it is a Python
              // ValueError.
              return query(reduced);
            } catch (py::cast_error const&) {
              // Reached when the result is not text at all, such as the number 5; Python sees
              // RuntimeError, the type pybind11 also uses for cast_error.
              throw std::runtime_error(
                  "NewComputeSingleGeneQuery: the labeller's result does not cast to a "
                  "character; the labeller must return a one-character string such as 'a'");
            } catch (py::value_error const& e) {
              // Reached when the result is text of the wrong length, such as '' or 'ab', or None;
              // pybind11's own reason is kept in the parentheses.
              throw py::value_error(
                  std::string("NewComputeSingleGeneQuery: the labeller must return a "
                              "one-character string such as 'a' (") +
                  e.what() + ")");
            }
          },
          py::arg("reduced_index"),
          "The automaton of the gene's codes at one setting of the other nodes; ValueError beyond "
          "the count or when the labeller does not return one character.")
      .def("full_parameter_index", &ComputeSingleGeneQuery::full_parameter_index,
           py::arg("reduced_index"), py::arg("gene_index"),
           "The parameter graph number of a setting of the others and a gene code; ValueError "
           "beyond the counts.")
      .def("reduced_parameter_index", &ComputeSingleGeneQuery::reduced_parameter_index,
           py::arg("full_index"),
           "(setting of the others, gene code) of a parameter graph number; ValueError beyond the "
           "count.")
      .def("number_of_gene_parameters", &ComputeSingleGeneQuery::number_of_gene_parameters,
           "The number of logic codes of the gene.")
      .def("number_of_reduced_parameters", &ComputeSingleGeneQuery::number_of_reduced_parameters,
           "The number of settings of the other nodes.");
}
