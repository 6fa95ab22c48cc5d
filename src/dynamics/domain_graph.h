// DomainGraph: the state transition graph of one combinatorial parameter.
//
// Vertices are the 2^D domains of a network of D nodes (one threshold per
// node), numbered with dimension 0 as the least significant binary digit; an
// edge says that the flow of the parameter can pass from one domain to the
// other.  The graph is built completely by the constructor; everything else
// is a lookup.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/handle.h"
#include "graph/annotating_graph.h"
#include "graph/annotation.h"
#include "graph/components.h"
#include "graph/digraph.h"
#include "network/parameter.h"

// The transition lists of the 2^D domains with the given label words, in the
// flat layout of a Digraph (list i is targets[offsets[i]] up to
// targets[offsets[i+1]], ascending); neighbours is scratch (one word per
// domain).  The buffers can serve one labelling after another.  With
// mutual_edges two domains that exit into each other keep both edges (the
// asynchronous Boolean state transition graph); otherwise neither is an edge.
void transition_lists(std::uint64_t const* labels, unsigned long D,
                      std::vector<unsigned long>& offsets, std::vector<unsigned long>& targets,
                      std::vector<std::uint64_t>& neighbours, bool mutual_edges = false);

// Appends the annotation of a non-empty set of domains whose numbers have
// the bitwise AND all and the bitwise OR any: "FP { x0, ... }", "FC" or
// "PC {X, Y}" with the names of the varying nodes.
void append_annotation_text(std::string& text, unsigned long D, std::uint64_t all,
                            std::uint64_t any, Network const& network);

class DomainGraph_ {
 public:
  unsigned long dimension_ = 0;
  Digraph digraph_;
  Parameter parameter_;
  std::vector<unsigned long> labelling_;
  // direction_[d] is the place value of dimension d (2^d); looking up the
  // dimension of a place value is one count of trailing zeros.
  std::vector<unsigned long> direction_;
};

class DomainGraph : public AnnotatingGraph, public Handle<DomainGraph_> {
 public:
  // The largest network a domain graph is built for: label words hold two
  // bits per node in 64 bits.
  static constexpr unsigned long kMaxDimension = 32;

  DomainGraph();
  explicit DomainGraph(Parameter const& parameter);

  // Builds the graph of the parameter in a new body.  std::invalid_argument
  // for a network of more than 32 nodes (before anything is allocated).
  void assign(Parameter const& parameter);

  std::string type() const override;

  unsigned long dimension() const;
  Parameter parameter() const;
  Digraph digraph() const override;
  // Coordinates of a domain number; a number at or beyond the domain count
  // gives the coordinates of that number modulo the count.
  std::vector<unsigned long> coordinates(unsigned long domain) const;

  // The lookups below raise std::out_of_range for a domain number at or
  // beyond the domain count.
  unsigned long label(unsigned long domain) const;
  unsigned long label(unsigned long source, unsigned long target) const;
  unsigned long direction(unsigned long source, unsigned long target) const;
  unsigned long regulator(unsigned long source, unsigned long target) const;

  // "FP { x0, x1, ... }", "FC" or "PC {X, Y}" for a set of domains;
  // std::out_of_range for a vertex at or beyond the domain count.
  Annotation annotate(Component const& vertices) const override;

  std::string graphviz() const;

  // The label words of all domains, indexed by domain number.
  std::vector<unsigned long> const& labelling() const { return body().labelling_; }

 private:
  unsigned long num_domains() const { return body().labelling_.size(); }
  void check_domain(unsigned long domain) const;
};
