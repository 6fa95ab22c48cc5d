// Morse decomposition: the recurrent strong components of a digraph (the
// Morse sets), ordered by reachability.
#pragma once

#include <string>
#include <vector>

#include "common/handle.h"
#include "common/typed_object.h"
#include "graph/components.h"
#include "graph/digraph.h"
#include "graph/poset.h"

class MorseDecomposition_ {
 public:
  Components components_;
  Poset poset_;
};

class MorseDecomposition : public TypedObject, public Handle<MorseDecomposition_> {
 public:
  MorseDecomposition();
  explicit MorseDecomposition(Digraph const& graph);
  MorseDecomposition(Digraph const& graph, Components const& components);

  // std::invalid_argument when components do not fit the graph (another
  // vertex count, or a target outside the graph).
  void assign(Digraph const& graph, Components const& components);

  std::string type() const override;
  Poset poset() const;
  Components components() const;
  // The recurrent components, holding a share of the components' body.
  ComponentContainer recurrent() const;
  // The vertices of Morse set k; std::out_of_range for k past the last one.
  std::vector<unsigned long> morseset(unsigned long k) const;
  std::string graphviz() const;
};
