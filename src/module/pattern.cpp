// Registration of pattern matching.
#include "pattern/pattern.h"

#include <pybind11/typing.h>

#include "module/registration.h"
#include "pattern/matching_graph.h"
#include "pattern/matching_relation.h"
#include "pattern/pattern_graph.h"
#include "pattern/search_graph.h"

namespace {
using Index = unsigned long;
using Names = std::vector<std::string>;
using Words = std::vector<unsigned long>;
}  // namespace

// The py::arg names are part of the Python interface, since callers may pass the arguments by
// keyword, so renaming one breaks such calls even though the C++ side still compiles. Argument
// types are looked up when a call is made, so SearchGraph and PatternGraph may be registered after
// this class, but must be registered before Python builds a product from them.
void register_MatchingGraph(py::module_& m) {
  // The shared_ptr holder lets Python objects and C++ code share ownership of one graph. Any
  // binding that passes this class by smart pointer has to use the same holder type. No return
  // value policy is given on the methods, so pybind11 copies a bound object that comes back by
  // lvalue reference.
  py::class_<MatchingGraph, std::shared_ptr<MatchingGraph>>(m, "MatchingGraph")
      .def(py::init<>(), "The empty matching graph.")
      .def(py::init<SearchGraph const&, PatternGraph const&>(), py::arg("search_graph"),
           py::arg("pattern_graph"),
           "The product of a search graph and a pattern graph; ValueError unless both have the "
           "same dimension.")
      .def("searchgraph", &MatchingGraph::searchgraph, "The search graph.")
      .def("patterngraph", &MatchingGraph::patterngraph, "The pattern graph.")
      .def("query", &MatchingGraph::query, py::arg("vertex"),
           "Whether a (domain, position) pair is a vertex of the product.")
      .def(
          "adjacencies", &MatchingGraph::adjacencies, py::arg("vertex"),
          "The product edges out of a vertex, ascending; IndexError for a pair outside the graphs.")
      .def("roots", &MatchingGraph::roots, "The vertices where a match may start.")
      .def("domain", &MatchingGraph::domain, py::arg("vertex"),
           "The search graph vertex of a pair.")
      .def("position", &MatchingGraph::position, py::arg("vertex"),
           "The pattern graph vertex of a pair.")
      .def("vertex", &MatchingGraph::vertex, py::arg("domain"), py::arg("position"),
           "The pair of a search graph vertex and a pattern graph vertex; IndexError unless it "
           "lies inside both graphs.")
      .def("graphviz", &MatchingGraph::graphviz, "The Graphviz text of the product.")
      .def("graphviz_with_highlighted_path", &MatchingGraph::graphviz_with_highlighted_path,
           py::arg("path"), "The Graphviz text with the vertices and edges of a path marked.");
}

// Index is unsigned, so a negative dimension fails the argument conversion and raises TypeError
// before the constructor or assign runs, whereas 33 converts and is then refused with ValueError.
void register_MatchingRelation(py::module_& m) {
  py::class_<MatchingRelation, std::shared_ptr<MatchingRelation>>(m, "MatchingRelation")
      .def(py::init<>(), "The relation of dimension 0.")
      .def(py::init<Index>(), py::arg("dimension"),
           "The relation of a dimension; ValueError above 32.")
      .def("assign", &MatchingRelation::assign, py::arg("dimension"),
           "Changes the dimension; ValueError above 32 (the relation keeps its old one).")
      .def("dimension", &MatchingRelation::dimension, "The dimension.")
      .def("vertex_labelstring", &MatchingRelation::vertex_labelstring, py::arg("label"),
           "The text of a vertex label word.")
      .def("edge_labelstring", &MatchingRelation::edge_labelstring, py::arg("label"),
           "The text of an edge label word.");
}

// The default constructor exists so that Python can make an empty object and fill it afterwards
// with load or parse. The four-argument form takes its events as a Python list, which pybind11
// converts into a temporary vector for the length of the call.
void register_Pattern(py::module_& m) {
  py::class_<Pattern, std::shared_ptr<Pattern>>(m, "Pattern")
      .def(py::init<>(), "The empty pattern.")
      .def(py::init<Poset const&, Words const&, Index, Index>(), py::arg("poset"),
           py::arg("events"), py::arg("label"), py::arg("dimension"),
           "A pattern: the order of its events, each event's variable, the final label word and "
           "the dimension.")
      .def("load", &Pattern::load, py::arg("filename"),
           "Reads the pattern from a JSON file; RuntimeError for a missing file, ValueError for "
           "other text.")
      .def("label", &Pattern::label, "The final label word.")
      .def("dimension", &Pattern::dimension, "The number of variables.")
      .def("poset", &Pattern::poset, "The order of the events.")
      .def("event", &Pattern::event, py::arg("k"),
           "The variable of event k; IndexError at or beyond the number of events.")
      .def("stringify", &Pattern::stringify, "The JSON text of the pattern.")
      .def("parse", &Pattern::parse, py::arg("text"),
           "Reads the pattern from a JSON text; ValueError for other text.");
}

// No implicit conversion from Pattern is registered here, so Python builds the graph explicitly
// and hands that to MatchingGraph, as in MatchingGraph(sg, PatternGraph(p)).
void register_PatternGraph(py::module_& m) {
  // The result of consume for a missing edge arrives in Python as the large positive integer
  // 18446744073709551615, not as -1 or None. Callers must compare against it before using the
  // result as a vertex, because label and consume raise IndexError for it.
  py::class_<PatternGraph, std::shared_ptr<PatternGraph>>(m, "PatternGraph")
      .def(py::init<>(), "The empty pattern graph (matches nothing).")
      .def(py::init<Pattern const&>(), py::arg("pattern"),
           "Every admissible order of the pattern's events; ValueError when the pattern's parts do "
           "not agree.")
      .def("root", &PatternGraph::root, "The start vertex.")
      .def("leaf", &PatternGraph::leaf, "The end vertex.")
      .def("size", &PatternGraph::size, "The number of vertices.")
      .def("dimension", &PatternGraph::dimension, "The number of variables.")
      .def("label", &PatternGraph::label, py::arg("vertex"),
           "The label word of a vertex; IndexError for a vertex >= size().")
      .def("consume", &PatternGraph::consume, py::arg("vertex"), py::arg("label"),
           "The vertex reached from a vertex by a label (2^64 - 1 when none); IndexError for a "
           "vertex >= size().")
      .def("graphviz", &PatternGraph::graphviz, "The Graphviz text of the pattern graph.")
      .def("graphviz_with_highlighted_path", &PatternGraph::graphviz_with_highlighted_path,
           py::arg("path"), "The Graphviz text with the vertices and edges of a path marked.");
}

// The match functions bind a plain function address, which compiles only while the name has a
// single overload in C++; a second one would need py::overload_cast here.
void register_QueryCycleMatch(py::module_& m) {
  m.def("QueryCycleMatch", &QueryCycleMatch, py::arg("matching_graph"),
        "Whether a cycle of the search graph matches the pattern.");
}
// No call guard releases the interpreter lock, so other Python threads wait until the search
// returns.
void register_QueryPathMatch(py::module_& m) {
  m.def("QueryPathMatch", &QueryPathMatch, py::arg("matching_graph"),
        "Whether a path of the search graph matches the pattern.");
}
// The empty list that stands for no match is false in Python, so the result can be tested directly
// before its pairs are read.
void register_CycleMatch(py::module_& m) {
  m.def("CycleMatch", &CycleMatch, py::arg("matching_graph"),
        "A matching cycle as a list of (domain, position) pairs, or [].");
}
void register_PathMatch(py::module_& m) {
  m.def("PathMatch", &PathMatch, py::arg("matching_graph"),
        "A matching path as a list of (domain, position) pairs, or [].");
}
// The predicate's result is read for its truth value, as Python reads it.
void register_FindPath(py::module_& m) {
  using Vertex = MatchingGraph::Vertex;
  using Predicate = py::typing::Callable<bool(Vertex const&, Vertex const&)>;
  // The lambda turns a Python callable into the C++ predicate that FindPath expects. The Callable
  // type supplies the signature shown in the docstring, but at run time it checks only that the
  // object can be called, not its parameters or its result.
  m.def(
      "FindPath",
      [](MatchingGraph const& mg, Vertex const& start, Predicate const& accept) {
        // The inner lambda holds accept by reference, which stays valid because the argument
        // outlives this call. Each test calls back into Python, so the interpreter lock has to be
        // held throughout the search.
        return FindPath(mg, start, [&accept](Vertex const& s, Vertex const& v) {
          // The result stays a generic object because a cast to bool could reject values that
          // Python accepts as conditions. An exception raised inside accept leaves this line as
          // error_already_set and ends the search.
          py::object const result = accept(s, v);
          // An empty list gives 0 and the number 3 gives 1; an object whose __bool__ raises gives
          // -1 and leaves the Python exception pending.
          int const truth = PyObject_IsTrue(result.ptr());
          // error_already_set takes over the pending exception and carries it through the C++
          // search, so the Python caller sees the original error. Going on with it still pending
          // would disturb later Python calls.
          if (truth < 0) throw py::error_already_set();
          return truth != 0;
        });
      },
      py::arg("matching_graph"), py::arg("start"), py::arg("accept"),
      "A path from start to the first vertex v with accept(start, v), or []; IndexError for a "
      "start outside the graphs.");
}

// The constructors with two arguments are told apart by type: SearchGraph(dg, 2) selects a Morse
// set, SearchGraph(dg, ["X"]) selects variables and SearchGraph([1, 2], 1) makes a path of label
// words. A bare string is not accepted as a list of names, so SearchGraph(dg, "X") raises
// TypeError. An empty list is a valid list of names and labels for no variable.
void register_SearchGraph(py::module_& m) {
  // pybind11 tries overloads in the order they are defined, first without and then with implicit
  // conversions, so a new constructor must not accept arguments meant for a later one. adjacencies
  // goes through a lambda because the C++ result is not handed to Python as it is: its vector() is
  // returned by value and becomes a list.
  py::class_<SearchGraph, std::shared_ptr<SearchGraph>>(m, "SearchGraph")
      .def(py::init<>(), "The empty search graph.")
      .def(py::init<DomainGraph const&>(), py::arg("domain_graph"),
           "All domains of a domain graph, labelled.")
      .def(py::init<DomainGraph const&, Index>(), py::arg("domain_graph"), py::arg("morse_set"),
           "The domains of one Morse set of the decomposition; IndexError for a number past the "
           "last one.")
      .def(py::init<DomainGraph const&, Names const&>(), py::arg("domain_graph"),
           py::arg("variables"), "All domains, labelled for the named variables only.")
      .def(py::init<DomainGraph const&, Index, Names const&>(), py::arg("domain_graph"),
           py::arg("morse_set"), py::arg("variables"),
           "One Morse set, labelled for the named variables only; IndexError for a number past the "
           "last one.")
      .def(py::init<Words const&, Index>(), py::arg("labels"), py::arg("dimension"),
           "A path of label words; ValueError for a dimension above 32.")
      .def("size", &SearchGraph::size, "The number of vertices.")
      .def("dimension", &SearchGraph::dimension, "The number of variables.")
      .def("label", &SearchGraph::label, py::arg("vertex"),
           "The label word of a vertex; IndexError for a vertex >= size().")
      .def(
          "adjacencies",
          [](SearchGraph const& g, unsigned long v) { return g.adjacencies(v).vector(); },
          py::arg("vertex"), "The vertices reached in one step; IndexError for a vertex >= size().")
      .def("event", &SearchGraph::event, py::arg("source"), py::arg("target"),
           "The event (variable and extremum) of an edge.")
      .def("graphviz", &SearchGraph::graphviz, "The Graphviz text of the search graph.")
      .def("graphviz_with_highlighted_path", &SearchGraph::graphviz_with_highlighted_path,
           py::arg("path"), "The Graphviz text with the vertices and edges of a path marked.")
      .def("vertexInformation", &SearchGraph::vertexInformation, py::arg("vertex"),
           "The text describing a vertex (its domain); IndexError for a vertex >= size().")
      .def("edgeInformation", &SearchGraph::edgeInformation, py::arg("source"), py::arg("target"),
           "The text describing an edge; IndexError for vertices >= size().");
}
