// Morse decomposition: the recurrent strong components of a digraph (the
// Morse sets), ordered by reachability.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "common/handle.h"
#include "common/typed_object.h"
#include "graph/components.h"
#include "graph/digraph.h"
#include "graph/poset.h"

// A flat adjacency layout: list v is targets[offsets[v]] up to targets[offsets[v+1]].
struct FlatLists {
  unsigned long const* offsets;
  unsigned long const* targets;
};

// Strong components as lists: the vertices grouped by component, where each
// component begins (with the vertex count appended) and the component of
// each vertex.
struct ComponentLists {
  std::vector<unsigned long> const& vertices;
  std::vector<unsigned long> const& starts;
  std::vector<unsigned long> const& which;
};

// Buffers of morse_order that can serve one graph after another.
struct MorseOrderWork {
  std::vector<unsigned long> morse_index;
  std::vector<std::uint64_t> word;
  std::vector<unsigned long> mark;
  std::vector<std::size_t> condensed_offsets;
  std::vector<unsigned long> condensed_targets;
};

// The order of the Morse sets (the recurrent components morse, ascending) as
// closed rows for Poset::from_closed_rows: row k holds every Morse set that
// Morse set k reaches, itself included.
void morse_order(FlatLists const& graph, ComponentLists const& components,
                 std::vector<unsigned long> const& morse, PosetRows& rows, MorseOrderWork& work);

class MorseDecomposition_ {
 public:
  MorseDecomposition_() = default;
  MorseDecomposition_(Components components, Poset poset)
      : components_(std::move(components)), poset_(std::move(poset)) {}

  Components components_;
  Poset poset_;
};

class MorseDecomposition : public TypedObject, public Handle<MorseDecomposition_> {
 public:
  MorseDecomposition();
  explicit MorseDecomposition(Digraph const& graph);
  MorseDecomposition(Digraph const& graph, Components const& components);

  // std::invalid_argument when components do not fit the graph (another
  // vertex count, or a target outside the graph).  Components that are not
  // numbered topologically for the graph (so not its strong components) give
  // the order that reachability over their numbering yields.
  void assign(Digraph const& graph, Components const& components);

  std::string type() const override;
  Poset poset() const;
  Components components() const;
  // The recurrent components, holding a share of the components' body.
  ComponentContainer recurrent() const;
  // The vertices of Morse set k; std::out_of_range for k past the last one.
  std::vector<unsigned long> morseset(unsigned long k) const;
  std::string graphviz() const;

 private:
  // strong: the components are known to be the strong components of graph
  // (numbered topologically), so the check of their numbering is skipped.
  void build(Digraph const& graph, Components const& components, bool strong);
};
