// Compilation of regular expressions over single characters into NFAs.
//
// Syntax: every character other than ( ) * + ? | is a label; a blank is the
// empty word.  Parentheses group, a postfix * + ? applies to the character or
// group just before it, juxtaposition concatenates and | separates
// alternatives (empty alternatives are dropped).  An expression or group of
// exactly one character is that character, whatever it is.
#pragma once

#include <string>
#include <vector>

#include "automata/construction_graph.h"
#include "automata/nfa.h"

// A piece of automaton under construction: its start and end state (maybe equal).
struct Fragment {
  ConstructionGraph::State start;
  ConstructionGraph::State end;
};

// The Thompson construction of an expression over a graph of temporary
// states.  Instead of always joining fragments with empty-word edges it merges
// states wherever that creates no new path.  Groups are handled with an
// explicit stack, so nesting depth is bounded by memory, not by the C stack.
class ThompsonsConstruction {
 public:
  // Builds the fragment of the whole expression; std::invalid_argument
  // "ThompsonsConstruction constructor: invalid regex <expression>" when the
  // expression is not well formed.
  explicit ThompsonsConstruction(std::string const& regex);

  ConstructionGraph& graph() { return graph_; }
  Fragment result() const { return result_; }

 private:
  // The fragment of the characters at positions [first, last).
  Fragment build(std::size_t first, std::size_t last);
  // A single edge labelled c.
  Fragment literal(char c);
  void plus(Fragment& f);
  void optional(Fragment& f);
  void star(Fragment& f);
  Fragment concatenate(std::vector<Fragment> const& fragments);
  // Drops the one-state alternative `single` into `other` where that opens
  // no new path; false (and nothing changed) otherwise.
  bool absorb(Fragment other, ConstructionGraph::State single);
  // Joins the next alternative to the running union of the earlier ones.
  Fragment alternate(Fragment running, Fragment next);
  // Joins an alternative that is one state (`inner`) with another one
  // (`outer`), reusing the start and end of `outer` where nothing enters it /
  // leaves it.
  Fragment join_around(Fragment inner, Fragment outer);
  // Joins two alternatives that are not one state each, merging their starts
  // and their ends where that opens no new path.
  Fragment join_general(Fragment running, Fragment next);
  // A new state with blank edges to a and b / from a and b.
  ConstructionGraph::State fork(ConstructionGraph::State a, ConstructionGraph::State b);
  ConstructionGraph::State meet(ConstructionGraph::State a, ConstructionGraph::State b);
  // A state with no edges besides its self-loop entering it / leaving it.
  bool closed_entry(ConstructionGraph::State s) const;
  bool closed_exit(ConstructionGraph::State s) const;
  [[noreturn]] void fail() const;

  std::string const regex_;
  std::vector<std::size_t> closing_;  // for each '(' the position of its ')', or npos
  ConstructionGraph graph_;
  Fragment result_;
};

// Compiles the expression into an NFA whose every vertex carries a blank loop.
NFA CompileRegexToNFA(std::string const& regex);
