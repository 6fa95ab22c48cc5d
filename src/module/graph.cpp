// Registration of the graph foundations.
#include <limits>
#include <memory>

#include "graph/annotation.h"
#include "graph/components.h"
#include "graph/digraph.h"
#include "graph/morse_decomposition.h"
#include "graph/morse_graph.h"
#include "graph/poset.h"
#include "module/registration.h"

namespace {

using Lists = std::vector<std::vector<unsigned long>>;

// A position in the strings of an annotation body that stays valid while the
// body changes in place: it holds a share of the body and an index, and
// reaches the end once the index passes the current last string.
struct AnnotationCursor {
  std::shared_ptr<Annotation_ const> body;
  // An index and not a vector iterator: an append that moves the strings would leave an iterator
  // dangling, while the index is looked up afresh at each step.
  std::size_t index;

  // The size is read at every call, so strings appended during a loop are still visited. The test
  // is >= because the list may shrink: with the index at 3 and only 2 strings left, the cursor
  // counts as finished.
  bool done() const { return index >= body->annotations_.size(); }
  // Returns a copy, which stays valid when the body changes later. The index is not checked here,
  // so done() must be false; pybind11's iterator compares with the end before it reads an item.
  std::string operator*() const { return body->annotations_[index]; }
  // Stepping beyond the last string is harmless, since it only makes done() true.
  AnnotationCursor& operator++() {
    ++index;
    return *this;
  }
  // Finished cursors are equal whatever their indices: over 3 strings, a cursor at index 3 equals
  // the end cursor with its far larger index. Comparing the indices alone would never stop the
  // loop there. The bodies are not compared, so both cursors must come from the same annotation.
  friend bool operator==(AnnotationCursor const& a, AnnotationCursor const& b) {
    return a.done() == b.done() && (a.done() || a.index == b.index);
  }
  friend bool operator!=(AnnotationCursor const& a, AnnotationCursor const& b) { return !(a == b); }
};

// The pickled text of a poset: a digraph that generates the same relations.
// That is the cover relation (the text of stringify()) for a strict order;
// elements that are their own descendants keep their self-loop, and an order
// with cycles, whose cover relation would lose them, is written as its
// descendant lists, which generate themselves.
std::string poset_state_text(Poset const& p) {
  // One walk over the elements collects their covers and self-loops. The first pair found to reach
  // each other ends the walk, and the descendant lists are written instead.
  unsigned long const n = p.size();
  Lists lists(n);
  bool loops = false;
  for (unsigned long v = 0; v < n; ++v) {
    for (unsigned long u : p.descendants(v)) {
      // u is a descendant of v, so compare(u, v) means that each reaches the other. u == v is left
      // out because a self-loop alone is no cycle; it is dealt with below.
      if (u != v && p.compare(u, v)) {
        // Replaces every list, also those already filled with covers, so that the two forms do not
        // mix. Edges 0 -> 1 and 1 -> 0 give [0, 1] for both elements, and closing these lists
        // again adds nothing.
        for (unsigned long w = 0; w < n; ++w) lists[w] = p.descendants(w).vector();
        return Digraph(lists).stringify();
      }
    }
    lists[v] = p.children(v).vector();
    // No other element is on a cycle with v at this point, so v can reach itself only by a
    // self-loop. It goes after the covers: edges 0 -> 0 and 0 -> 1 give the list [1, 0] for
    // element 0. The order within a list does not matter for reachability.
    if (p.compare(v, v)) {
      lists[v].push_back(v);
      loops = true;
    }
  }
  // Without a self-loop the collected lists hold nothing but the covers, which the poset can write
  // itself.
  return loops ? Digraph(lists).stringify() : p.stringify();
}

}  // namespace

// The index of __getitem__ is an unsigned long, so there is no counting from the end: a[-1] does
// not convert and raises TypeError, while a number past the last string raises IndexError.
void register_Annotation(py::module_& m) {
  // The class object gets a name because def_pickle takes it by reference after the methods are
  // bound. def_pickle also fixes the holder: a class held by anything but std::shared_ptr would
  // not compile there.
  py::class_<Annotation, std::shared_ptr<Annotation>> cls(m, "Annotation");
  cls.def(py::init<>(), "An empty annotation.")
      .def("size", &Annotation::size, "The number of strings.")
      .def("begin", &Annotation::begin,
           "Iterator to the first string (C++ style; iterate the annotation instead).")
      .def("end", &Annotation::end,
           "Iterator past the last string (C++ style; iterate the annotation instead).")
      .def(
          "__iter__",
          [](Annotation const& a) {
            // The end cursor has the largest possible index, so its done() holds for any number of
            // strings, also after appends. It must not be incremented, since the index would wrap
            // round to 0, the first string.
            return guarded_iterator(
                AnnotationCursor{a.body_ptr(), 0},
                AnnotationCursor{a.body_ptr(), std::numeric_limits<std::size_t>::max()});
          },
          py::keep_alive<0, 1>(), "The strings, in order.")
      .def(
          "__getitem__", [](Annotation const& a, unsigned long i) { return a[i]; }, py::arg("i"),
          "String i; IndexError for i >= size().")
      .def("append", &Annotation::append, py::arg("text"),
           "Appends a string; ValueError unless it is valid UTF-8.")
      .def("stringify", &Annotation::stringify, "The JSON array of the strings.")
      .def("parse", &Annotation::parse, py::arg("text"),
           "Reads the strings from a JSON array text; ValueError for other text.")
      .def("str", &Annotation::str, "The strings joined by newlines.");
  // The state is a tuple of one JSON text, so parse has to accept whatever stringify writes; a
  // change to one of them needs the matching change in the other.
  def_pickle(
      cls, [](Annotation const& a) { return py::make_tuple(a.stringify()); },
      [](py::tuple const& state) {
        // The arity is checked before state[0] is read: on an empty tuple that access would raise
        // an IndexError in place of the "Invalid state!" error.
        check_state(state, 1, "Annotation");
        Annotation a;
        // An element of the wrong type, such as a number, fails in the cast, and def_pickle
        // reports it as an invalid state. A string that is not a JSON array passes the cast and is
        // refused by parse, whose own error reaches the caller.
        a.parse(state[0].cast<std::string>());
        return a;
      });
}

void register_MorseDecomposition(py::module_& m) {
  // The TypedObject base lets a decomposition be handed to the MorseGraph constructor that takes
  // two typed objects. As with every base in pybind11, TypedObject must already be registered when
  // this runs.
  py::class_<MorseDecomposition, TypedObject, std::shared_ptr<MorseDecomposition>>(
      m, "MorseDecomposition")
      .def(py::init<>(), "The empty decomposition.")
      .def(py::init<Digraph const&>(), py::arg("graph"),
           "The Morse decomposition of a digraph (its recurrent strong components, ordered by "
           "reachability).")
      .def(py::init<Digraph const&, Components const&>(), py::arg("graph"), py::arg("components"),
           "The Morse decomposition from the graph's strong components; ValueError when they do "
           "not fit the graph.")
      .def("poset", &MorseDecomposition::poset,
           "The order of the Morse sets (the reachability between them).")
      .def("components", &MorseDecomposition::components, "The strong components of the graph.")
      .def("recurrent", &MorseDecomposition::recurrent,
           "The recurrent components, one per Morse set.")
      .def("morseset", &MorseDecomposition::morseset, py::arg("k"),
           "The vertices of Morse set k; IndexError past the last one.")
      .def("graphviz", &MorseDecomposition::graphviz,
           "The Graphviz text of the order of the Morse sets.");
}

void register_MorseGraph(py::module_& m) {
  // Two constructors take two arguments, and pybind11 tries them in the order they are bound. They
  // cannot be confused: Poset is registered without the TypedObject base, and a dict is no
  // TypedObject either. Giving Poset that base would call for another look at this.
  py::class_<MorseGraph, std::shared_ptr<MorseGraph>> cls(m, "MorseGraph");
  cls.def(py::init<>(), "The empty Morse graph.")
      .def(py::init<Poset const&, MorseGraph::AnnotationMap const&>(), py::arg("poset"),
           py::arg("annotations"),
           "A Morse graph from its order and {Morse set: Annotation}, renumbered in the tie-broken "
           "order; ValueError unless the keys are 0 .. size-1 or when the order has a cycle.")
      .def(py::init<TypedObject const&, TypedObject const&>(), py::arg("first"), py::arg("second"),
           "The Morse graph of a domain graph and its MorseDecomposition (either order); "
           "ValueError for other types.")
      .def(py::init<TypedObject const&>(), py::arg("graph"),
           "The Morse graph of a domain graph, decomposing it first; ValueError for other types.")
      .def("assign", &MorseGraph::assign, py::arg("first"), py::arg("second"),
           "Rebuilds the graph from a domain graph and its MorseDecomposition (either order); "
           "ValueError for other types.")
      .def("poset", &MorseGraph::poset,
           "The order of the Morse sets, in the Morse graph's numbering.")
      .def("annotation", &MorseGraph::annotation, py::arg("k"),
           "The annotation of Morse set k; IndexError for k >= size.")
      .def("permutation", &MorseGraph::permutation,
           "permutation()[k]: the Morse graph's number of Morse set k of the decomposition.")
      .def("SHA256", &MorseGraph::SHA256,
           "64 upper-case hexadecimal digits of the SHA-256 digest of graphviz(); RuntimeError if "
           "it cannot be computed.")
      .def("__str__", &MorseGraph::stringify, "The JSON text (stringify()).")
      .def("stringify", &MorseGraph::stringify,
           "The JSON text {\"poset\": cover lists, \"annotations\": [...]}.")
      .def("parse", &MorseGraph::parse, py::arg("text"),
           "Replaces order and annotations from a JSON text and returns the graph; ValueError "
           "(graph unchanged) for text that does not describe one.")
      .def("graphviz", &MorseGraph::graphviz, "The Graphviz text of the Morse graph.");
  // The state holds the order and the annotations as Python objects, which pickle through their
  // own __getstate__, so Poset and Annotation must stay picklable for this to work. The result of
  // permutation() is not part of the state.
  def_pickle(
      cls, [](MorseGraph const& g) { return py::make_tuple(g.poset(), g.annotations()); },
      [](py::tuple const& state) {
        check_state(state, 2, "MorseGraph");
        // Converts the whole dict to the C++ map. A key that is no number or a value that is no
        // Annotation fails here and is reported as an invalid state.
        auto annotations = state[1].cast<MorseGraph::AnnotationMap>();
        // The ordinary constructor does the rebuilding, so a pickled state meets the same demands
        // as a call from Python: for an order of two Morse sets, the keys 0 and 2 raise
        // ValueError.
        return MorseGraph(state[0].cast<Poset>(), annotations);
      });
}

void register_Digraph(py::module_& m) {
  // The out-lists cross into Python as copies, in both directions. Changing the list that
  // adjacencies(v) returned leaves the graph as it is; add_edge is the way to add to it. There is
  // no def_pickle call here, so Digraph counts as a class without a state and refuses to be
  // pickled.
  py::class_<Digraph, std::shared_ptr<Digraph>>(m, "Digraph")
      .def(py::init<>(), "The empty digraph.")
      .def(py::init<Lists const&>(), py::arg("adjacencies"), "A digraph from its out-lists.")
      .def(
          "adjacencies",
          [](Digraph const& g, unsigned long v) { return g.adjacencies(v).vector(); }, py::arg("v"),
          "The out-list of v; IndexError for v >= size().")
      .def("size", &Digraph::size, "The number of vertices.")
      .def("resize", &Digraph::resize, py::arg("n"),
           "Keeps the first n vertices' lists or adds empty ones; MemoryError when too large.")
      .def("add_vertex", &Digraph::add_vertex,
           "Adds a vertex without edges and returns its number.")
      .def("add_edge", &Digraph::add_edge, py::arg("source"), py::arg("target"),
           "Adds an edge from source to target.")
      .def("finalize", &Digraph::finalize, "Sorts every out-list and removes repeated targets.")
      .def("transpose", &Digraph::transpose,
           "The digraph with every edge reversed; IndexError for a stored target beyond size().")
      .def("transitive_reduction", &Digraph::transitive_reduction,
           "The digraph without the edges implied by paths (of an acyclic graph).")
      .def("transitive_closure", &Digraph::transitive_closure,
           "The digraph with an edge wherever a path is.")
      .def("permute", &Digraph::permute, py::arg("permutation"),
           "The digraph with vertex v renumbered permutation[v]; ValueError unless it is a "
           "permutation.")
      .def("stringify", &Digraph::stringify, "The JSON text of the out-lists.")
      .def("parse", &Digraph::parse, py::arg("text"),
           "Reads the out-lists from a JSON text; ValueError for other text.")
      .def("graphviz", &Digraph::graphviz, "The Graphviz text of the digraph.");
}

void register_Poset(py::module_& m) {
  // The constructor from lists is tried first, but a Digraph is no Python sequence, so it falls
  // through to the second one. The list methods go through vector() and give Python a list of its
  // own, which can be changed without touching the order.
  py::class_<Poset, std::shared_ptr<Poset>> cls(m, "Poset");
  cls.def(py::init<>(), "The empty order.")
      .def(py::init<Lists const&>(), py::arg("adjacencies"),
           "The order generated by the edges of out-lists (their reachability); IndexError for a "
           "target that is no element.")
      .def(py::init<Digraph const&>(), py::arg("graph"),
           "The order generated by the edges of a digraph (its reachability).")
      .def("size", &Poset::size, "The number of elements.")
      .def(
          "parents", [](Poset const& p, unsigned long v) { return p.parents(v).vector(); },
          py::arg("v"),
          "The elements v covers from below (immediate predecessors); IndexError for v >= size().")
      .def(
          "children", [](Poset const& p, unsigned long v) { return p.children(v).vector(); },
          py::arg("v"),
          "The elements that cover v (immediate successors); IndexError for v >= size().")
      .def(
          "ancestors", [](Poset const& p, unsigned long v) { return p.ancestors(v).vector(); },
          py::arg("v"), "The elements that reach v; IndexError for v >= size().")
      .def(
          "descendants", [](Poset const& p, unsigned long v) { return p.descendants(v).vector(); },
          py::arg("v"), "The elements v reaches; IndexError for v >= size().")
      .def("maximal", &Poset::maximal, py::arg("elements"),
           "The elements of a set that reach no other element of the set.")
      .def("compare", &Poset::compare, py::arg("u"), py::arg("v"),
           "Whether u reaches v; IndexError for a number >= size().")
      .def("permute", &Poset::permute, py::arg("permutation"),
           "The order with element v renumbered permutation[v]; ValueError unless it is a "
           "permutation.")
      .def("stringify", &Poset::stringify, "The JSON text of the cover lists.")
      .def("parse", &Poset::parse, py::arg("text"),
           "Reads the order generated by the out-lists of a JSON text and returns it; ValueError "
           "for other text.")
      .def("graphviz", &Poset::graphviz, "The Graphviz text of the cover relation.");
  // Pickles a generating graph and not the rows, so unpickling computes the reachability again.
  // The text is compact for a strict order: the chain 0 -> 1 -> 2 keeps two edges, without the
  // implied 0 -> 2.
  def_pickle(
      cls, [](Poset const& p) { return py::make_tuple(poset_state_text(p)); },
      [](py::tuple const& state) {
        check_state(state, 1, "Poset");
        // Every form that poset_state_text writes is the text of out-lists, so one way of reading
        // serves them all. Lists [1], [2] and [] make 0 reach both 1 and 2 once the constructor
        // has closed them.
        Digraph graph;
        graph.parse(state[0].cast<std::string>());
        return Poset(graph);
      });
}

void register_Component(py::module_& m) {
  // keep_alive<0, 1> ties self (1) to the returned iterator (0), so a loop over a component that
  // nothing else refers to does not lose it halfway.
  py::class_<Component, std::shared_ptr<Component>>(m, "Component")
      .def(py::init<>(), "An empty component.")
      .def(py::init<Component::iterator, Component::iterator>(), py::arg("begin"), py::arg("end"),
           "The vertices between two iterators.")
      .def("begin", &Component::begin,
           "Iterator to the first vertex (C++ style; iterate the component instead).")
      .def("end", &Component::end,
           "Iterator past the last vertex (C++ style; iterate the component instead).")
      .def("size", &Component::size, "The number of vertices.")
      .def(
          "__iter__", [](Component const& c) { return guarded_iterator(c.begin(), c.end()); },
          py::keep_alive<0, 1>(), "The vertices.");
}

void register_ComponentIterator(py::module_& m) {
  // Registered without a constructor or methods: Python can receive such an object and pass it on,
  // but calling the class raises TypeError.
  py::class_<ComponentIterator, std::shared_ptr<ComponentIterator>>(m, "ComponentIterator");
}

void register_ComponentContainer(py::module_& m) {
  // The one constructor makes an empty list and no method adds to it, so a filled container
  // reaches Python only as the result of a library call.
  py::class_<ComponentContainer, std::shared_ptr<ComponentContainer>>(m, "ComponentContainer")
      .def(py::init<>(), "An empty list of components.")
      .def("begin", &ComponentContainer::begin,
           "Iterator to the first component (C++ style; iterate instead).")
      .def("end", &ComponentContainer::end,
           "Iterator past the last component (C++ style; iterate instead).")
      .def("size", &ComponentContainer::size, "The number of components.")
      .def(
          "__iter__",
          [](ComponentContainer const& c) { return guarded_iterator(c.begin(), c.end()); },
          py::keep_alive<0, 1>(), "The components.");
}

void register_Components(py::module_& m) {
  // Two kinds of numbers are in use: whichComponent takes a vertex and returns a component number,
  // and isRecurrent takes a component number. isRecurrent(whichComponent(v)) therefore tells
  // whether v lies in a recurrent component; passing v itself would ask about an unrelated
  // component.
  py::class_<Components, std::shared_ptr<Components>>(m, "Components")
      .def(py::init<>(), "No components.")
      .def(py::init<std::vector<unsigned long> const&, std::vector<bool> const&,
                    std::vector<bool> const&>(),
           py::arg("vertices"), py::arg("component_starts"), py::arg("recurrent"),
           "Components from the vertices listed component by component, a mark where each "
           "component starts and which are recurrent; ValueError when the lists do not agree.")
      .def("begin", &Components::begin,
           "Iterator to the first component (C++ style; iterate instead).")
      .def("end", &Components::end,
           "Iterator past the last component (C++ style; iterate instead).")
      .def("size", &Components::size, "The number of components.")
      .def(
          "__iter__", [](Components const& c) { return guarded_iterator(c.begin(), c.end()); },
          py::keep_alive<0, 1>(), "The components, in topological order.")
      .def("recurrentComponents", &Components::recurrent_range, "The recurrent components only.")
      .def("isRecurrent", &Components::isRecurrent, py::arg("component"),
           "Whether a component is recurrent; IndexError for a number past the last one.")
      .def("whichComponent", &Components::whichComponent, py::arg("vertex"),
           "The number of the component that holds a vertex; IndexError for a vertex outside.")
      .def("ptr", &Components::ptr, "The address of the shared body (equal for copies).")
      .def("__str__", &Components::str, "The components as text.");
}

void register_StrongComponents(py::module_& m) {
  // The result can be given to MorseDecomposition together with the same graph. Components must be
  // registered before the first call, or the result has no Python type to convert to.
  m.def("StrongComponents", &StrongComponents, py::arg("graph"),
        "The strong components of a digraph, in topological order.");
}
