// The temporary state graph of the regular-expression compiler.
//
// States live in one arena and are named by their index.  Deleting a state
// unlinks it from its neighbours and marks its slot deleted; the slot is never
// reused, so an index never dangles and nothing leaks.
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class ConstructionGraph {
 public:
  using State = std::size_t;
  using Labels = std::bitset<256>;

  static constexpr char blank = ' ';

  struct Node {
    std::unordered_map<State, Labels> successors;  // target -> labels of the edges to it
    std::unordered_set<State> predecessors;        // sources of the edges into this state
    std::int64_t vertex = -1;                      // vertex number once converted
    bool deleted = false;
  };

  State add_state();
  void add_edge(State source, State target, char label);
  // Adds one edge source -> target for each of `labels` (none when it is empty).
  void add_edges(State source, State target, Labels const& labels);

  Node const& node(State s) const { return states_[s]; }
  Node& node(State s) { return states_[s]; }
  std::size_t size() const { return states_.size(); }

  // Labelled edges entering s, leaving s, and on the self-loop of s.
  std::size_t in(State s) const;
  std::size_t out(State s) const;
  std::size_t loops(State s) const;
  // The two self-loops carry the same labels (true when neither has one).
  bool same_loops(State s, State t) const;
  // The labels of the edges source -> target (empty when there are none).
  Labels labels(State source, State target) const;

  // Merges two different states into one and returns the survivor: it keeps
  // the self-loop labels of both, the edges entering and leaving either, and
  // as self-loops the labels of the edges between the two, except the blank.
  // The merged result does not depend on which state survives; the state with
  // fewer links is the one folded in.
  State merge(State x, State y);
  // Unlinks s from all its neighbours and deletes it.
  void remove(State s);
  // Deletes every state reachable from s (s included).
  void remove_reachable(State s);
  // The states reachable from the seeds, in breadth-first order from the first
  // seed, then from the next seed not yet reached, and so on; successors are
  // taken in ascending state order.
  std::vector<State> reachable(std::vector<State> const& seeds);

 private:
  std::vector<Node> states_;
  std::vector<std::uint64_t> seen_;  // per state: the last search that reached it
  std::uint64_t search_ = 0;
};
