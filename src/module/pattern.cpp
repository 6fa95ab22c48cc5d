// Registration of pattern matching.
#include <pybind11/typing.h>

#include "module/registration.h"
#include "pattern/matching_graph.h"
#include "pattern/matching_relation.h"
#include "pattern/pattern.h"
#include "pattern/pattern_graph.h"
#include "pattern/search_graph.h"

namespace {
using Index = unsigned long;
using Names = std::vector<std::string>;
using Words = std::vector<unsigned long>;
}  // namespace

void register_MatchingGraph(py::module_& m) {
  py::class_<MatchingGraph, std::shared_ptr<MatchingGraph>>(m, "MatchingGraph")
      .def(py::init<>())
      .def(py::init<SearchGraph const&, PatternGraph const&>())
      .def("searchgraph", &MatchingGraph::searchgraph)
      .def("patterngraph", &MatchingGraph::patterngraph)
      .def("query", &MatchingGraph::query)
      .def("adjacencies", &MatchingGraph::adjacencies)
      .def("roots", &MatchingGraph::roots)
      .def("domain", &MatchingGraph::domain)
      .def("position", &MatchingGraph::position)
      .def("vertex", &MatchingGraph::vertex)
      .def("graphviz", &MatchingGraph::graphviz)
      .def("graphviz_with_highlighted_path", &MatchingGraph::graphviz_with_highlighted_path);
}

void register_MatchingRelation(py::module_& m) {
  py::class_<MatchingRelation, std::shared_ptr<MatchingRelation>>(m, "MatchingRelation")
      .def(py::init<>())
      .def(py::init<Index>())
      .def("assign", &MatchingRelation::assign)
      .def("dimension", &MatchingRelation::dimension)
      .def("vertex_labelstring", &MatchingRelation::vertex_labelstring)
      .def("edge_labelstring", &MatchingRelation::edge_labelstring);
}

void register_Pattern(py::module_& m) {
  py::class_<Pattern, std::shared_ptr<Pattern>>(m, "Pattern")
      .def(py::init<>())
      .def(py::init<Poset const&, Words const&, Index, Index>())
      .def("load", &Pattern::load)
      .def("label", &Pattern::label)
      .def("dimension", &Pattern::dimension)
      .def("poset", &Pattern::poset)
      .def("event", &Pattern::event)
      .def("stringify", &Pattern::stringify)
      .def("parse", &Pattern::parse);
}

void register_PatternGraph(py::module_& m) {
  py::class_<PatternGraph, std::shared_ptr<PatternGraph>>(m, "PatternGraph")
      .def(py::init<>())
      .def(py::init<Pattern const&>())
      .def("root", &PatternGraph::root)
      .def("leaf", &PatternGraph::leaf)
      .def("size", &PatternGraph::size)
      .def("dimension", &PatternGraph::dimension)
      .def("label", &PatternGraph::label)
      .def("consume", &PatternGraph::consume)
      .def("graphviz", &PatternGraph::graphviz)
      .def("graphviz_with_highlighted_path", &PatternGraph::graphviz_with_highlighted_path);
}

void register_QueryCycleMatch(py::module_& m) { m.def("QueryCycleMatch", &QueryCycleMatch); }
void register_QueryPathMatch(py::module_& m) { m.def("QueryPathMatch", &QueryPathMatch); }
void register_CycleMatch(py::module_& m) { m.def("CycleMatch", &CycleMatch); }
void register_PathMatch(py::module_& m) { m.def("PathMatch", &PathMatch); }
// The predicate's result is read for its truth value, as Python reads it.
void register_FindPath(py::module_& m) {
  using Vertex = MatchingGraph::Vertex;
  using Predicate = py::typing::Callable<bool(Vertex const&, Vertex const&)>;
  m.def("FindPath", [](MatchingGraph const& mg, Vertex const& start, Predicate const& accept) {
    return FindPath(mg, start, [&accept](Vertex const& s, Vertex const& v) {
      py::object const result = accept(s, v);
      int const truth = PyObject_IsTrue(result.ptr());
      if (truth < 0) throw py::error_already_set();
      return truth != 0;
    });
  });
}

void register_SearchGraph(py::module_& m) {
  py::class_<SearchGraph, std::shared_ptr<SearchGraph>>(m, "SearchGraph")
      .def(py::init<>())
      .def(py::init<DomainGraph const&>())
      .def(py::init<DomainGraph const&, Index>())
      .def(py::init<DomainGraph const&, Names const&>())
      .def(py::init<DomainGraph const&, Index, Names const&>())
      .def(py::init<Words const&, Index>())
      .def("size", &SearchGraph::size)
      .def("dimension", &SearchGraph::dimension)
      .def("label", &SearchGraph::label)
      .def("adjacencies", [](SearchGraph const& g, unsigned long v) { return g.adjacencies(v).vector(); })
      .def("event", &SearchGraph::event)
      .def("graphviz", &SearchGraph::graphviz)
      .def("graphviz_with_highlighted_path", &SearchGraph::graphviz_with_highlighted_path)
      .def("vertexInformation", &SearchGraph::vertexInformation)
      .def("edgeInformation", &SearchGraph::edgeInformation);
}
