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
  std::size_t index;

  bool done() const { return index >= body->annotations_.size(); }
  std::string operator*() const { return body->annotations_[index]; }
  AnnotationCursor& operator++() {
    ++index;
    return *this;
  }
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
  unsigned long const n = p.size();
  Lists lists(n);
  bool loops = false;
  for (unsigned long v = 0; v < n; ++v) {
    for (unsigned long u : p.descendants(v)) {
      if (u != v && p.compare(u, v)) {
        for (unsigned long w = 0; w < n; ++w) lists[w] = p.descendants(w).vector();
        return Digraph(lists).stringify();
      }
    }
    lists[v] = p.children(v).vector();
    if (p.compare(v, v)) {
      lists[v].push_back(v);
      loops = true;
    }
  }
  return loops ? Digraph(lists).stringify() : p.stringify();
}

}  // namespace

void register_Annotation(py::module_& m) {
  py::class_<Annotation, std::shared_ptr<Annotation>> cls(m, "Annotation");
  cls
      .def(py::init<>())
      .def("size", &Annotation::size)
      .def("begin", &Annotation::begin)
      .def("end", &Annotation::end)
      .def(
          "__iter__",
          [](Annotation const& a) {
            return guarded_iterator(AnnotationCursor{a.body_ptr(), 0},
                                     AnnotationCursor{a.body_ptr(), std::numeric_limits<std::size_t>::max()});
          },
          py::keep_alive<0, 1>())
      .def("__getitem__", [](Annotation const& a, unsigned long i) { return a[i]; })
      .def("append", &Annotation::append)
      .def("stringify", &Annotation::stringify)
      .def("parse", &Annotation::parse)
      .def("str", &Annotation::str);
  def_pickle(cls, [](Annotation const& a) { return py::make_tuple(a.stringify()); },
                      [](py::tuple const& state) {
                        check_state(state, 1, "Annotation");
                        Annotation a;
                        a.parse(state[0].cast<std::string>());
                        return a;
                      });
}

void register_MorseDecomposition(py::module_& m) {
  py::class_<MorseDecomposition, TypedObject, std::shared_ptr<MorseDecomposition>>(
      m, "MorseDecomposition")
      .def(py::init<>())
      .def(py::init<Digraph const&>())
      .def(py::init<Digraph const&, Components const&>())
      .def("poset", &MorseDecomposition::poset)
      .def("components", &MorseDecomposition::components)
      .def("recurrent", &MorseDecomposition::recurrent)
      .def("morseset", &MorseDecomposition::morseset)
      .def("graphviz", &MorseDecomposition::graphviz);
}

void register_MorseGraph(py::module_& m) {
  py::class_<MorseGraph, std::shared_ptr<MorseGraph>> cls(m, "MorseGraph");
  cls
      .def(py::init<>())
      .def(py::init<Poset const&, MorseGraph::AnnotationMap const&>())
      .def(py::init<TypedObject const&, TypedObject const&>())
      .def(py::init<TypedObject const&>())
      .def("assign", &MorseGraph::assign)
      .def("poset", &MorseGraph::poset)
      .def("annotation", &MorseGraph::annotation)
      .def("permutation", &MorseGraph::permutation)
      .def("SHA256", &MorseGraph::SHA256)
      .def("__str__", &MorseGraph::stringify)
      .def("stringify", &MorseGraph::stringify)
      .def("parse", &MorseGraph::parse)
      .def("graphviz", &MorseGraph::graphviz);
  def_pickle(cls, 
          [](MorseGraph const& g) { return py::make_tuple(g.poset(), g.annotations()); },
          [](py::tuple const& state) {
            check_state(state, 2, "MorseGraph");
            auto annotations = state[1].cast<MorseGraph::AnnotationMap>();
            return MorseGraph(state[0].cast<Poset>(), annotations);
          });
}

void register_Digraph(py::module_& m) {
  py::class_<Digraph, std::shared_ptr<Digraph>>(m, "Digraph")
      .def(py::init<>())
      .def(py::init<Lists const&>())
      .def("adjacencies", [](Digraph const& g, unsigned long v) { return g.adjacencies(v).vector(); })
      .def("size", &Digraph::size)
      .def("resize", &Digraph::resize)
      .def("add_vertex", &Digraph::add_vertex)
      .def("add_edge", &Digraph::add_edge)
      .def("finalize", &Digraph::finalize)
      .def("transpose", &Digraph::transpose)
      .def("transitive_reduction", &Digraph::transitive_reduction)
      .def("transitive_closure", &Digraph::transitive_closure)
      .def("permute", &Digraph::permute)
      .def("stringify", &Digraph::stringify)
      .def("parse", &Digraph::parse)
      .def("graphviz", &Digraph::graphviz);
}

void register_Poset(py::module_& m) {
  py::class_<Poset, std::shared_ptr<Poset>> cls(m, "Poset");
  cls
      .def(py::init<>())
      .def(py::init<Lists const&>())
      .def(py::init<Digraph const&>())
      .def("size", &Poset::size)
      .def("parents", [](Poset const& p, unsigned long v) { return p.parents(v).vector(); })
      .def("children", [](Poset const& p, unsigned long v) { return p.children(v).vector(); })
      .def("ancestors", [](Poset const& p, unsigned long v) { return p.ancestors(v).vector(); })
      .def("descendants", [](Poset const& p, unsigned long v) { return p.descendants(v).vector(); })
      .def("maximal", &Poset::maximal)
      .def("compare", &Poset::compare)
      .def("permute", &Poset::permute)
      .def("stringify", &Poset::stringify)
      .def("parse", &Poset::parse)
      .def("graphviz", &Poset::graphviz);
  def_pickle(cls, [](Poset const& p) { return py::make_tuple(poset_state_text(p)); },
                      [](py::tuple const& state) {
                        check_state(state, 1, "Poset");
                        Digraph graph;
                        graph.parse(state[0].cast<std::string>());
                        return Poset(graph);
                      });
}

void register_Component(py::module_& m) {
  py::class_<Component, std::shared_ptr<Component>>(m, "Component")
      .def(py::init<>())
      .def(py::init<Component::iterator, Component::iterator>())
      .def("begin", &Component::begin)
      .def("end", &Component::end)
      .def("size", &Component::size)
      .def(
          "__iter__", [](Component const& c) { return guarded_iterator(c.begin(), c.end()); },
          py::keep_alive<0, 1>());
}

void register_ComponentIterator(py::module_& m) {
  py::class_<ComponentIterator, std::shared_ptr<ComponentIterator>>(m, "ComponentIterator");
}

void register_ComponentContainer(py::module_& m) {
  py::class_<ComponentContainer, std::shared_ptr<ComponentContainer>>(m, "ComponentContainer")
      .def(py::init<>())
      .def("begin", &ComponentContainer::begin)
      .def("end", &ComponentContainer::end)
      .def("size", &ComponentContainer::size)
      .def(
          "__iter__",
          [](ComponentContainer const& c) { return guarded_iterator(c.begin(), c.end()); },
          py::keep_alive<0, 1>());
}

void register_Components(py::module_& m) {
  py::class_<Components, std::shared_ptr<Components>>(m, "Components")
      .def(py::init<>())
      .def(py::init<std::vector<unsigned long> const&, std::vector<bool> const&,
                    std::vector<bool> const&>())
      .def("begin", &Components::begin)
      .def("end", &Components::end)
      .def("size", &Components::size)
      .def(
          "__iter__", [](Components const& c) { return guarded_iterator(c.begin(), c.end()); },
          py::keep_alive<0, 1>())
      .def("recurrentComponents", &Components::recurrent_range)
      .def("isRecurrent", &Components::isRecurrent)
      .def("whichComponent", &Components::whichComponent)
      .def("ptr", &Components::ptr)
      .def("__str__", &Components::str);
}

void register_StrongComponents(py::module_& m) { m.def("StrongComponents", &StrongComponents); }
