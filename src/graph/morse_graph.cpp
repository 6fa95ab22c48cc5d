/*
 * Turns a poset and one annotation per Morse set into a body whose numbering follows the order and
 * the data rather than the input numbers. The constructors and assign fill a fresh body, pass it
 * through renumber, which checks it and relabels poset and annotations together, and install it
 * last, so an exception on the way installs nothing. parse instead checks local values and then
 * writes them into the current body. The text forms read the poset's children and the annotations
 * by the same Morse set number, and the digest is taken from the Graphviz text.
 */
#include "graph/morse_graph.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <numeric>
#include <stdexcept>
#include <utility>

#include "common/json.h"
#include "graph/annotating_graph.h"
#include "graph/digraph.h"
#include "graph/morse_decomposition.h"
#include "graph/tie_broken_order.h"

namespace {

char const* const kMismatch = "MorseGraph: the annotations do not match the Morse sets";
char const* const kUnsupported = "MorseGraph: Unsupported argument type";

// The keys must be exactly 0 .. n-1.
void check_annotations(unsigned long n, MorseGraph::AnnotationMap const& annotations) {
  // Map keys are distinct, so n keys that are all below n must be exactly 0 .. n-1. With n = 3,
  // the keys 0, 1, 3 pass the size test and fail at 3.
  if (annotations.size() != n) throw std::invalid_argument(kMismatch);
  for (auto const& entry : annotations)
    if (entry.first >= n) throw std::invalid_argument(kMismatch);
}

// A Morse graph orders its Morse sets: no two Morse sets may reach each
// other.  (A Morse set may reach itself: the order of a Morse decomposition
// is reflexive.)
void check_acyclic(Poset const& poset) {
  // The flag settles the usual case; the search below only runs to name a Morse set on the cycle
  // in the message.
  if (!poset.cyclic()) return;
  for (unsigned long v = 0; v < poset.size(); ++v)
    for (unsigned long u : poset.descendants(v))
      if (u != v && poset.compare(u, v))
        throw std::invalid_argument(
            "MorseGraph: the order of the Morse sets has a cycle through Morse set " +
            std::to_string(v));
}

// The graph that can annotate Morse sets (a domain graph), if it is one.
AnnotatingGraph const& annotating_graph(TypedObject const& graph) {
  // The pointer form of the cast gives null for another type, so the caller gets
  // std::invalid_argument instead of std::bad_cast.
  auto const* annotating = dynamic_cast<AnnotatingGraph const*>(&graph);
  if (annotating == nullptr) throw std::invalid_argument(kUnsupported);
  return *annotating;
}

// Renumbers the Morse sets in their tie-broken order: sorts them by reachability, then by
// the numbers of parents, ancestors, descendants and children, then by their
// annotation strings, then by their old number.
void renumber(MorseGraph_& g) {
  // This refers to the member itself, and notes below points into g's map. Both must stay
  // unchanged until the relabelled copies are complete.
  Poset const& poset = g.poset_;
  unsigned long const n = poset.size();
  check_annotations(n, g.annotation_map_);
  check_acyclic(poset);

  std::vector<OrderKey> keys(n);
  std::vector<Annotation const*> notes(n);
  for (unsigned long v = 0; v < n; ++v) {
    keys[v] = {static_cast<std::int32_t>(poset.parents(v).size()),
               static_cast<std::int32_t>(poset.num_ancestors(v)),
               static_cast<std::int32_t>(poset.num_descendants(v)),
               static_cast<std::int32_t>(poset.children(v).size())};
    notes[v] = &g.annotation_map_.at(v);
  }
  auto const reaches = [&](unsigned long x, unsigned long y) { return poset.less(x, y); };
  // Three-way comparison: the annotation with fewer strings comes first, and only equal lengths
  // are compared string by string. So {"b"} sorts before {"a", "c"}.
  auto const compare_notes = [&](unsigned long x, unsigned long y) {
    Annotation const& p = *notes[x];
    Annotation const& q = *notes[y];
    if (p.size() != q.size()) return p.size() < q.size() ? -1 : 1;
    auto pi = p.begin();
    for (auto qi = q.begin(); pi != p.end(); ++pi, ++qi)
      if (*pi != *qi) return *pi < *qi ? -1 : 1;
    return 0;
  };
  std::vector<unsigned long> order, buffer;
  tie_broken_order(n, keys, reaches, compare_notes, order, buffer);

  // order lists old numbers by new position; permutation is its inverse, from old number to new.
  // The order 2, 0, 1 gives the permutation 1, 2, 0.
  std::vector<unsigned long> permutation(n);
  bool identity = true;
  for (unsigned long j = 0; j < n; ++j) {
    permutation[order[j]] = j;
    identity = identity && order[j] == j;
  }
  // A poset has no in-place editors, so keeping the old one where nothing
  // moves is the same as a relabelled copy.
  if (!identity) {
    MorseGraph::AnnotationMap renumbered;
    renumbered.reserve(n);
    for (unsigned long i = 0; i < n; ++i) renumbered.emplace(permutation[i], *notes[i]);
    g.poset_ = poset.permute(permutation);
    g.annotation_map_ = std::move(renumbered);
  }
  // Stored even when nothing moved, so callers can map an old number to its new one in either
  // case.
  g.permutation_ = std::move(permutation);
}

}  // namespace

MorseGraph::MorseGraph() = default;

MorseGraph::MorseGraph(TypedObject const& graph) : Handle(Unset{}) {
  // A decomposition alone has no graph to annotate with; testing for it first gives it a more
  // specific message than the cast would.
  std::string const name = graph.type();
  if (name == "MorseDecomposition")
    throw std::invalid_argument(
        "MorseGraph: Constructor requires either a DomainGraph or WallGraph");
  assign(graph, MorseDecomposition(annotating_graph(graph).digraph()));
}

MorseGraph::MorseGraph(TypedObject const& a, TypedObject const& b) : Handle(Unset{}) {
  assign(a, b);
}

MorseGraph::MorseGraph(Poset const& poset, AnnotationMap const& annotations) : Handle(Unset{}) {
  auto fresh = std::make_shared<MorseGraph_>();
  fresh->poset_ = poset;
  fresh->annotation_map_ = annotations;
  renumber(*fresh);
  install(std::move(fresh));
}

// The arguments may come in either order. If both are decompositions, a is used as the
// decomposition and b must still pass as an annotating graph.
void MorseGraph::assign(TypedObject const& a, TypedObject const& b) {
  auto const* decomposition = dynamic_cast<MorseDecomposition const*>(&a);
  TypedObject const* graph = &b;
  if (decomposition == nullptr) {
    decomposition = dynamic_cast<MorseDecomposition const*>(&b);
    graph = &a;
  }
  if (decomposition == nullptr)
    throw std::invalid_argument("MorseGraph: A MorseDecomposition argument is required");
  AnnotatingGraph const& annotating = annotating_graph(*graph);

  auto fresh = std::make_shared<MorseGraph_>();
  fresh->poset_ = decomposition->poset();
  unsigned long const n = fresh->poset_.size();
  // The k-th recurrent component is Morse set k of the poset, so the iterator and k advance
  // together below. The size test keeps the iterator from running past the end.
  ComponentContainer const morse_sets = decomposition->recurrent();
  if (morse_sets.size() != n) throw std::invalid_argument(kMismatch);
  fresh->annotation_map_.reserve(n);
  auto position = morse_sets.begin();
  for (unsigned long k = 0; k < n; ++k, ++position)
    fresh->annotation_map_.emplace(k, annotating.annotate(*position));
  renumber(*fresh);
  install(std::move(fresh));
}

Poset MorseGraph::poset() const { return body().poset_; }

// The reference points into the body's map, so it is valid only while that map is neither replaced
// nor destroyed.
Annotation const& MorseGraph::annotation_ref(unsigned long k) const {
  auto const found = body().annotation_map_.find(k);
  if (found == body().annotation_map_.end())
    throw std::out_of_range("MorseGraph: Morse set " + std::to_string(k) +
                            " is out of range (size " + std::to_string(body().poset_.size()) + ")");
  return found->second;
}

Annotation MorseGraph::annotation(unsigned long k) const { return annotation_ref(k); }

std::vector<unsigned long> const& MorseGraph::permutation() const { return body().permutation_; }

// Any change to the output of graphviz(), even in spacing, changes the digests.
std::string MorseGraph::SHA256() const { return sha256_hex(graphviz()); }

std::string MorseGraph::stringify() const {
  Poset const& poset = body().poset_;
  std::string text;
  append_morse_json(
      text, poset.size(), [&](std::size_t j) { return poset.children(j); },
      [&](std::string& out, std::size_t k) { out += annotation_ref(k).stringify(); });
  return text;
}

std::string MorseGraph::graphviz() const {
  Poset const& poset = body().poset_;
  std::string text;
  append_morse_graphviz(
      text, poset.size(),
      [&](std::string& out, std::size_t k) {
        // Puts the separator only between strings: "a" and "b" become "a, b", and an empty
        // annotation adds nothing.
        bool first = true;
        for (std::string const& line : annotation_ref(k)) {
          if (!first) out += ", ";
          first = false;
          out += line;
        }
      },
      [&](std::size_t j) { return poset.children(j); });
  return text;
}

MorseGraph& MorseGraph::parse(std::string const& text) {
  namespace json = kvl::json;
  json::value const document = json::parse(text);
  // The poset member is written back to text for Digraph's own parser. Poset then computes the
  // closure, so the text needs only edges that generate the order.
  Digraph cover;
  cover.parse(json::dump(json::member(document, "poset")));
  Poset poset(cover);
  json::value const& notes = json::member(document, "annotations");
  std::size_t const m = json::element_count(notes);
  AnnotationMap annotations;
  annotations.reserve(m);
  for (std::size_t i = 0; i < m; ++i) {
    Annotation annotation;
    annotation.parse(json::dump(json::at(notes, i)));
    // The position in the array is the Morse set number, so the keys are 0 .. m-1 and the check
    // below can fail only on a differing count.
    annotations.emplace(i, annotation);
  }
  check_annotations(poset.size(), annotations);
  check_acyclic(poset);
  // The body is first touched here, after parsing and both checks. The numbering of the text is
  // kept, as renumber is not called.
  body().poset_ = std::move(poset);
  body().annotation_map_ = std::move(annotations);
  return *this;
}
