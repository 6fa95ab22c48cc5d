// AnnotatingGraph: a state transition graph whose Morse sets can be described
// in words.  A Morse graph is built from one (and its Morse decomposition)
// without knowing what kind of graph it is; the domain graph is one.
#pragma once

#include "common/typed_object.h"
#include "graph/annotation.h"
#include "graph/components.h"
#include "graph/digraph.h"

class AnnotatingGraph : public TypedObject {
 public:
  // The transitions between the graph's vertices.
  virtual Digraph digraph() const = 0;
  // The words of a set of vertices (a Morse set), e.g. "FP { 0, 1 }".
  virtual Annotation annotate(Component const& vertices) const = 0;
};
