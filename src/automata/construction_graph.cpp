/*
 * Keeps a mutable labelled graph in which an edge is recorded on both sides: the source's
 * successor map holds its labels, the target's predecessor set only the source. The methods that
 * add, merge or remove update both sides together, and in() and merge() rely on this when they use
 * a predecessor's entry without testing for it. Searches share one stamp per state, so a new
 * search needs no clearing.
 */
#include "automata/construction_graph.h"

#include <algorithm>
#include <utility>

namespace {

// A negative char converted directly would become a huge bitset index.
unsigned char code(char c) { return static_cast<unsigned char>(c); }

}  // namespace

ConstructionGraph::State ConstructionGraph::add_state() {
  states_.emplace_back();
  // Stamp 0 means never reached, as reachable() increments search_ before using it.
  seen_.push_back(0);
  return states_.size() - 1;
}

void ConstructionGraph::add_edge(State source, State target, char label) {
  states_[source].successors[target].set(code(label));
  states_[target].predecessors.insert(source);
}

void ConstructionGraph::add_edges(State source, State target, Labels const& labels) {
  // An entry without labels would look like an edge to reachable() while out() counts it as zero.
  if (labels.none()) return;
  states_[source].successors[target] |= labels;
  states_[target].predecessors.insert(source);
}

std::size_t ConstructionGraph::in(State s) const {
  std::size_t count = 0;
  for (State p : states_[s].predecessors) count += states_[p].successors.at(s).count();
  return count;
}

std::size_t ConstructionGraph::out(State s) const {
  std::size_t count = 0;
  for (auto const& entry : states_[s].successors) count += entry.second.count();
  return count;
}

std::size_t ConstructionGraph::loops(State s) const { return labels(s, s).count(); }

bool ConstructionGraph::same_loops(State s, State t) const { return labels(s, s) == labels(t, t); }

ConstructionGraph::Labels ConstructionGraph::labels(State source, State target) const {
  auto const& successors = states_[source].successors;
  auto it = successors.find(target);
  return it == successors.end() ? Labels() : it->second;
}

ConstructionGraph::State ConstructionGraph::merge(State x, State y) {
  auto links = [this](State s) {
    return states_[s].successors.size() + states_[s].predecessors.size();
  };
  if (links(x) > links(y)) std::swap(x, y);
  Labels no_blank;
  no_blank.set();
  no_blank.reset(code(blank));

  auto successors = std::move(states_[x].successors);
  auto predecessors = std::move(states_[x].predecessors);
  // A moved-from container is not guaranteed to be empty.
  states_[x].successors.clear();
  states_[x].predecessors.clear();
  states_[x].deleted = true;
  for (auto const& [t, labels] : successors) {
    if (t == x) {
      add_edges(y, y, labels);
      continue;
    }
    states_[t].predecessors.erase(x);
    // An edge x -> y labelled {blank, a} becomes a loop on y labelled {a}; with the blank alone,
    // add_edges() gets an empty set and adds nothing.
    add_edges(y, t, t == y ? labels & no_blank : labels);
  }
  for (State p : predecessors) {
    // The loop of x was moved above, and its successor map is already empty, so find() would
    // return end().
    if (p == x) continue;
    auto it = states_[p].successors.find(x);
    Labels const labels = it->second;
    states_[p].successors.erase(it);
    add_edges(p, y, p == y ? labels & no_blank : labels);
  }
  return y;
}

void ConstructionGraph::remove(State s) {
  Node& node = states_[s];
  // A self-loop is skipped in both loops; the clears below drop it.
  for (auto const& entry : node.successors)
    if (entry.first != s) states_[entry.first].predecessors.erase(s);
  for (State p : node.predecessors)
    if (p != s) states_[p].successors.erase(s);
  node.successors.clear();
  node.predecessors.clear();
  node.deleted = true;
}

void ConstructionGraph::remove_reachable(State s) {
  for (State r : reachable({s})) remove(r);
}

std::vector<ConstructionGraph::State> ConstructionGraph::reachable(
    std::vector<State> const& seeds) {
  ++search_;
  std::vector<State> order;
  std::vector<State> next;
  for (State seed : seeds) {
    if (seen_[seed] == search_) continue;
    seen_[seed] = search_;
    order.push_back(seed);
    // order doubles as the queue, starting at the seed just appended.
    for (std::size_t i = order.size() - 1; i < order.size(); ++i) {
      next.clear();
      for (auto const& entry : states_[order[i]].successors)
        if (seen_[entry.first] != search_) next.push_back(entry.first);
      // The map is unordered; without the sort, the vertex numbers taken from this order would
      // depend on hashing.
      std::sort(next.begin(), next.end());
      for (State t : next) {
        seen_[t] = search_;
        order.push_back(t);
      }
    }
  }
  return order;
}
