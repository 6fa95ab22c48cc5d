// Pattern: a partially ordered set of events, each the extremum of one
// variable, with the final label word giving the direction of every variable
// after the last event.
#pragma once

#include <string>
#include <vector>

#include "common/handle.h"
#include "graph/poset.h"

class Pattern_ {
 public:
  Poset poset_;
  std::vector<unsigned long> events_;
  unsigned long label_ = 0;
  unsigned long dimension_ = 0;
};

class Pattern : public Handle<Pattern_> {
 public:
  // No events, label 0, dimension 0.
  Pattern();
  // Shares the poset's body; copies the events.  Nothing is checked here.
  Pattern(Poset const& poset, std::vector<unsigned long> const& events, unsigned long label,
          unsigned long dimension);

  // Reads the whole file and parses it; std::runtime_error
  // "Problem loading pattern specification file <name>" when it cannot be opened.
  void load(std::string const& filename);
  // Installs a new body read from the JSON document.  When reading fails the
  // pattern keeps its old body.
  void parse(std::string const& text);
  // {"poset":[[1],[]],"events":[0,1],"label":1,"dimension":2}
  std::string stringify() const;

  Poset poset() const;
  // std::out_of_range for k at or beyond the number of events.
  unsigned long event(unsigned long k) const;
  unsigned long label() const;
  unsigned long dimension() const;

  // All events at once.
  std::vector<unsigned long> const& events() const { return body().events_; }
};
