// Registration of the parameter space.
#include "module/registration.h"
#include "parameter/configuration.h"
#include "parameter/parameter_graph.h"
#include "parameter/parameter_sampler.h"
#include "parameter/single_gene_query.h"

void register_ParameterGraph(py::module_& m) {
  py::class_<ParameterGraph, std::shared_ptr<ParameterGraph>> cls(m, "ParameterGraph");
  cls
      .def(py::init<>())
      .def(py::init<Network const&>())
      .def("size", &ParameterGraph::size)
      .def("dimension", &ParameterGraph::dimension)
      .def("logicsize", &ParameterGraph::logicsize)
      .def("ordersize", &ParameterGraph::ordersize)
      .def("factorgraph", &ParameterGraph::factorgraph)
      .def("parameter", &ParameterGraph::parameter)
      .def("index", &ParameterGraph::index)
      .def("adjacencies", &ParameterGraph::adjacencies, py::arg("index"), py::arg("type") = "")
      .def("network", &ParameterGraph::network)
      .def("fixedordersize", &ParameterGraph::fixedordersize)
      .def("reorderings", &ParameterGraph::reorderings)
      .def("__str__", &ParameterGraph::str);
  // The graph of the default constructor (no network, no parameters) pickles
  // as (None,): a graph built from an empty network has one parameter, so the
  // empty network alone would not restore it.
  def_pickle(
      cls,
      [](ParameterGraph const& graph) -> py::tuple {
        if (graph.size() == 0 && graph.dimension() == 0) return py::make_tuple(py::none());
        return py::make_tuple(graph.network());
      },
      [](py::tuple const& state) {
        check_state(state, 1, "ParameterGraph");
        if (state[0].is_none()) return ParameterGraph();
        // Reads the logic resources again, under the path configured now.
        return ParameterGraph(state[0].cast<Network>());
      });
}

void register_Configuration(py::module_& m) {
  py::class_<Configuration, std::shared_ptr<Configuration>>(m, "Configuration")
      .def(py::init<>())
      .def("set_path", &Configuration::set_path)
      .def("get_path", &Configuration::get_path);
}

void register_configuration(py::module_& m) { m.def("configuration", &configuration); }

void register_ParameterSampler(py::module_& m) {
  py::class_<ParameterSampler, std::shared_ptr<ParameterSampler>>(m, "ParameterSampler")
      .def(py::init<>())
      .def(py::init<Network const&>())
      .def("sample", &ParameterSampler::sample);
}

void register_NewComputeSingleGeneQuery(py::module_& m) {
  py::class_<ComputeSingleGeneQuery, std::shared_ptr<ComputeSingleGeneQuery>>(
      m, "NewComputeSingleGeneQuery")
      .def(py::init<Network const&, std::string const&, ComputeSingleGeneQuery::Labeller>())
      .def("__call__",
           [](ComputeSingleGeneQuery const& query, unsigned long reduced) {
             // The labeller's result converts to one character here; anything
             // else is named in one line instead of the binding layer's words.
             try {
               return query(reduced);
             } catch (py::cast_error const&) {
               throw std::runtime_error(
                   "NewComputeSingleGeneQuery: the labeller's result does not cast to a "
                   "character; the labeller must return a one-character string such as 'a'");
             } catch (py::value_error const& e) {
               throw py::value_error(
                   std::string("NewComputeSingleGeneQuery: the labeller must return a "
                               "one-character string such as 'a' (") + e.what() + ")");
             }
           })
      .def("full_parameter_index", &ComputeSingleGeneQuery::full_parameter_index)
      .def("reduced_parameter_index", &ComputeSingleGeneQuery::reduced_parameter_index)
      .def("number_of_gene_parameters", &ComputeSingleGeneQuery::number_of_gene_parameters)
      .def("number_of_reduced_parameters", &ComputeSingleGeneQuery::number_of_reduced_parameters);
}
