#include "pattern/pattern_graph.h"

#include <map>
#include <set>
#include <stdexcept>
#include <utility>

#include "common/checks.h"
#include "graph/text.h"
#include "pattern/matching_relation.h"
#include "pattern/path_marks.h"

using graph_text::append_number;

namespace {

// Refuses patterns the construction cannot unfold soundly.
void check_pattern(Pattern const& pattern) {
  Poset const poset = pattern.poset();
  auto const& events = pattern.events();
  unsigned long const n = poset.size();
  unsigned long const D = pattern.dimension();
  MatchingRelation::check_dimension(D, "PatternGraph");
  if (events.size() != n)
    throw std::invalid_argument("PatternGraph: the pattern has " + std::to_string(events.size()) +
                                " events for a poset of " + std::to_string(n) + " elements");
  for (unsigned long k = 0; k < n; ++k)
    if (events[k] >= D)
      throw std::invalid_argument("PatternGraph: event " + std::to_string(k) + " is variable " +
                                  std::to_string(events[k]) + ", not below the dimension " +
                                  std::to_string(D));
  // A cycle a -> ... -> a puts a among its own descendants' descendants
  // (the closure of a cycle holds both directions between its elements).
  for (unsigned long a = 0; a < n; ++a)
    for (unsigned long b : poset.descendants(a))
      if (poset.compare(b, a))
        throw std::invalid_argument("PatternGraph: the order of the events has a cycle through event " +
                                    std::to_string(a));
}

}  // namespace

PatternGraph::PatternGraph() = default;

PatternGraph::PatternGraph(Pattern const& pattern) {
  check_pattern(pattern);
  build(pattern);
}

void PatternGraph::build(Pattern const& pattern) {
  using Antichain = std::set<unsigned long>;
  Poset const poset = pattern.poset();
  auto const& events = pattern.events();
  unsigned long const D = pattern.dimension();
  unsigned long const n = poset.size();

  PatternGraph_& b = renew();
  b.dimension_ = D;
  b.leaf_ = 0;
  b.size_ = 1;
  b.label_.push_back(pattern.label());
  b.consume_.emplace_back();

  Antichain all;
  for (unsigned long k = 0; k < n; ++k) all.insert(k);
  std::map<Antichain, unsigned long> vertex_of;
  std::vector<Antichain> stack;
  Antichain const first = poset.maximal(all);
  vertex_of.emplace(first, 0);
  stack.push_back(first);
  while (!stack.empty()) {
    Antichain const A = std::move(stack.back());
    stack.pop_back();
    unsigned long const v = vertex_of.at(A);
    for (unsigned long x : A) {
      Antichain B = A;
      B.erase(x);
      for (unsigned long p : poset.parents(x)) B.insert(p);
      B = poset.maximal(B);
      auto [it, fresh] = vertex_of.emplace(B, b.size_);
      unsigned long const u = it->second;
      if (fresh) {
        ++b.size_;
        stack.push_back(B);
        b.label_.push_back(0);
        b.consume_.emplace_back();
      }
      unsigned long const mask = (1UL << events[x]) | (1UL << (D + events[x]));
      b.label_[u] = b.label_[v] ^ mask;
      // Every stage reached under a key is kept, in the order found.
      b.consume_[u][mask & b.label_[v]].push_back(v);
    }
  }
  b.root_ = vertex_of.at(Antichain{});
}

unsigned long PatternGraph::root() const { return body().root_; }
unsigned long PatternGraph::leaf() const { return body().leaf_; }
unsigned long PatternGraph::size() const { return body().size_; }
unsigned long PatternGraph::dimension() const { return body().dimension_; }

unsigned long PatternGraph::label(unsigned long vertex) const {
  kvl::check_index(vertex, size(), "PatternGraph: vertex");
  return body().label_[vertex];
}

std::vector<unsigned long> const& PatternGraph::successors(unsigned long vertex,
                                                           unsigned long edge_label) const {
  static std::vector<unsigned long> const none;
  auto const& map = body().consume_[vertex];
  auto it = map.find(edge_label);
  return it == map.end() ? none : it->second;
}

unsigned long PatternGraph::consume(unsigned long vertex, unsigned long edge_label) const {
  kvl::check_index(vertex, size(), "PatternGraph: vertex");
  auto const& found = successors(vertex, edge_label);
  return found.empty() ? kNone : found.back();
}

std::string PatternGraph::graphviz() const { return graphviz_with_highlighted_path({}); }

std::string PatternGraph::graphviz_with_highlighted_path(
    std::vector<unsigned long> const& path) const {
  PatternGraph_ const& b = body();
  MatchingRelation const relation(b.dimension_);
  PathMarks<unsigned long> const marks(path);
  std::string out = "digraph {\n";
  for (unsigned long i = 0; i < b.size_; ++i) {
    std::string text = relation.vertex_labelstring(b.label_[i]);
    if (i == b.root_) text += "(root)";
    if (i == b.leaf_) text += "(leaf)";
    append_labelled_vertex(out, i, text, marks.vertex(i));
  }
  auto edge = [&](unsigned long i, unsigned long t, unsigned long key) {
    append_number(out, i);
    out += " -> ";
    append_number(out, t);
    out += " [label=\"";
    out += relation.edge_labelstring(key);
    out += "\"";
    if (marks.edge(i, t)) out += " color = red";
    out += "];\n";
  };
  for (unsigned long i = 0; i < b.size_; ++i) {
    for (unsigned long k = 0; k < 2 * b.dimension_; ++k)
      for (unsigned long t : successors(i, 1UL << k)) edge(i, t, 1UL << k);
    edge(i, i, 0);
  }
  out += "}\n";
  return out;
}
