// Strongly connected components of a Digraph, numbered in a topological
// order of the component graph, each marked recurrent or not.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "common/handle.h"
#include "common/range.h"
#include "graph/digraph.h"

// One component: a run of the body's vertex list.
using Component = Range<std::vector<unsigned long>::const_iterator>;
// A position over components, computing each from its index.
using ComponentIterator = fun_iterator<Component>;
// A range of components computed on demand.
using ComponentContainer = Range<ComponentIterator>;

class Components_ : public std::enable_shared_from_this<Components_> {
 public:
  Components_();
  Components_(Components_ const&) = delete;
  Components_& operator=(Components_ const&) = delete;

  std::vector<unsigned long> vertices_;
  std::vector<unsigned long> which_component_;
  std::vector<bool> component_start_;
  std::vector<bool> recurrent_;
  std::vector<unsigned long> component_starts_;
  std::vector<unsigned long> recurrent_components_;
  // These refer to this body by address and hold no share of it; the
  // components they produce do hold one.
  ComponentContainer components_range_;
  ComponentContainer recurrent_range_;

  // Component c, holding a share of this body.
  Component component(long c) const;
  // Fills component_starts_, recurrent_components_ and the two ranges from
  // component_start_ (with its extra final flag) and recurrent_.
  void index();
  // Sets the two ranges (the lists above must be filled).
  void make_ranges();
};

class Components : public Handle<Components_> {
 public:
  Components();
  // Same as assign; std::invalid_argument when the lists do not agree.
  Components(std::vector<unsigned long> const& vertices, std::vector<bool> const& starts,
             std::vector<bool> const& recurrent);
  explicit Components(std::shared_ptr<Components_> body);

  void assign(std::vector<unsigned long> const& vertices, std::vector<bool> const& starts,
              std::vector<bool> const& recurrent);

  unsigned long size() const;
  // Ends of the component range; they hold a share of the body.
  ComponentIterator begin() const;
  ComponentIterator end() const;
  ComponentContainer const& recurrentComponents() const;
  // A copy of recurrentComponents() that holds a share of the body.
  ComponentContainer recurrent_range() const;
  bool isRecurrent(unsigned long c) const;
  unsigned long whichComponent(unsigned long v) const;
  unsigned long ptr() const;
  // "[[0],[1,2]]": the vertices of each component, recurrence not shown.
  std::string str() const;

  // Direct access for the graph algorithms.
  std::vector<unsigned long> const& vertices() const { return body().vertices_; }
  std::vector<unsigned long> const& component_starts() const { return body().component_starts_; }
  std::vector<unsigned long> const& component_of() const { return body().which_component_; }
  std::vector<unsigned long> const& recurrent_components() const {
    return body().recurrent_components_;
  }
};

Components StrongComponents(Digraph graph);

// The strong components of a flat adjacency layout (list v is targets[offsets[v]]
// up to targets[offsets[v+1]], every target below n), as StrongComponents
// numbers them, into buffers that can serve one graph after another.  Index
// must hold n plus two marks (std::uint32_t below 2^31 - 2 vertices).
template <class Index>
struct StrongComponentWork {
  // Results: the vertices grouped by component, the component of each vertex,
  // where each component begins in vertices (with n appended) and whether it
  // is recurrent.
  std::vector<unsigned long> vertices;
  std::vector<unsigned long> which;
  std::vector<unsigned long> starts;
  std::vector<char> recurrent;
  // Scratch.
  std::vector<Index> index;
  std::vector<Index> links;
  std::vector<Index> trail;
  std::vector<std::make_signed_t<Index>> pending;
  std::vector<std::uint64_t> self_loop;
  std::vector<std::uint64_t> seen;
};

template <class Index>
void strong_components(std::size_t n, unsigned long const* offsets, unsigned long const* targets,
                       StrongComponentWork<Index>& work);
