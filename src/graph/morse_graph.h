// MorseGraph: the partial order of the Morse sets of a graph with one
// annotation per Morse set, numbered in a tie-broken order (reachability,
// then counts, then annotations; see graph/tie_broken_order.h) so that equal
// dynamics mostly give equal Morse graphs; printable as JSON and Graphviz text and identified by
// the SHA-256 digest of its Graphviz text.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "common/handle.h"
#include "common/typed_object.h"
#include "graph/annotation.h"
#include "graph/poset.h"

class MorseGraph_ {
 public:
  Poset poset_;
  // Keyed by Morse set number; the keys are always exactly 0 .. n-1 with
  // n = poset_.size() (every builder checks this).
  std::unordered_map<unsigned long, Annotation> annotation_map_;
  std::vector<unsigned long> permutation_;
};

class MorseGraph : public Handle<MorseGraph_> {
 public:
  using AnnotationMap = std::unordered_map<unsigned long, Annotation>;

  MorseGraph();
  // From a state transition graph that annotates its Morse sets (a
  // DomainGraph) alone: computes its Morse decomposition first.
  explicit MorseGraph(TypedObject const& graph);
  MorseGraph(TypedObject const& a, TypedObject const& b);
  // std::invalid_argument unless the keys are exactly 0 .. poset.size()-1.
  MorseGraph(Poset const& poset, AnnotationMap const& annotations);

  // One argument is a MorseDecomposition, the other the graph it was
  // computed from (either order).
  void assign(TypedObject const& a, TypedObject const& b);

  Poset poset() const;
  // Shares the annotation of Morse set k; std::out_of_range for k >= size.
  Annotation annotation(unsigned long k) const;
  AnnotationMap const& annotations() const { return body().annotation_map_; }
  std::vector<unsigned long> const& permutation() const;

  // 64 upper-case hexadecimal digits of the SHA-256 digest of graphviz().
  std::string SHA256() const;
  std::string stringify() const;
  // Replaces poset and annotations of the shared body from the JSON text.
  // On any failure (including an annotation count that differs from the
  // poset size, std::invalid_argument) the graph is left as it was.
  MorseGraph& parse(std::string const& text);
  std::string graphviz() const;

 private:
  Annotation const& annotation_ref(unsigned long k) const;
};
