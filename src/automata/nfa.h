// NFA: a labelled multigraph with one initial and one final vertex.  Compiled
// automata carry a blank (empty-word) loop on every vertex.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "automata/labelled_multidigraph.h"

class NFA : public LabelledMultidigraph {
 public:
  void set_initial(unsigned long v) { initial_ = v; }
  void set_final(unsigned long v) { final_ = v; }
  unsigned long initial() const { return initial_; }
  unsigned long final() const { return final_; }

  // The diagram with the initial and final marks, without blank self-loops.
  std::string graphviz() const;

  // The synchronous product with `other`, restricted to the pairs reachable
  // from the pair of initial vertices (and the pair of final vertices), with
  // the pair of vertices that each product vertex stands for.
  std::pair<NFA, std::vector<std::pair<unsigned long, unsigned long>>> intersect(
      NFA const& other) const;

 private:
  unsigned long initial_ = 0;
  unsigned long final_ = 0;
};
