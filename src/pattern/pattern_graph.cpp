#include "pattern/pattern_graph.h"

#include <cstdint>
#include <stdexcept>
#include <unordered_map>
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
        throw std::invalid_argument(
            "PatternGraph: the order of the events has a cycle through event " + std::to_string(a));
}

// The width of the order (the most events that are pairwise unordered): the
// number of events less a maximum matching between "a before b" pairs
// (Dilworth), found with augmenting paths.
unsigned long width(Poset const& poset) {
  unsigned long const n = poset.size();
  constexpr unsigned long kFree = ~0UL;
  std::vector<unsigned long> match_of_later(n, kFree);
  std::vector<unsigned long> seen(n, kFree);
  unsigned long matched = 0;
  for (unsigned long a = 0; a < n; ++a) {
    // Depth-first search for an augmenting path from a, with an explicit
    // stack of (earlier event, position in its descendant list).
    std::vector<std::pair<unsigned long, std::size_t>> stack{{a, 0}};
    std::vector<unsigned long> chosen;  // the later event tried at each level
    bool augmented = false;
    while (!stack.empty() && !augmented) {
      auto& [x, k] = stack.back();
      auto const& later = poset.descendants(x);
      if (k == later.size()) {
        stack.pop_back();
        if (!chosen.empty()) chosen.pop_back();
        continue;
      }
      unsigned long const y = later[k++];
      if (seen[y] == a) continue;
      seen[y] = a;
      chosen.push_back(y);
      if (match_of_later[y] == kFree) {
        augmented = true;
      } else {
        stack.push_back({match_of_later[y], 0});
      }
    }
    if (augmented) {
      // chosen[i] is matched to the event at stack level i.
      for (std::size_t i = 0; i < chosen.size(); ++i) match_of_later[chosen[i]] = stack[i].first;
      ++matched;
    }
  }
  return n - matched;
}

}  // namespace

PatternGraph::PatternGraph() = default;

PatternGraph::PatternGraph(Pattern const& pattern) {
  check_pattern(pattern);
  // w pairwise unordered events alone give 2^w stages.
  unsigned long const w = width(pattern.poset());
  if (w >= 64 || (1UL << w) > kMaxStages)
    throw std::length_error("PatternGraph: the pattern has more than " +
                            std::to_string(kMaxStages) + " stages (down-closed sets of events)");
  build(pattern);
}

namespace {

// A set of events as a bit set, one bit per event.
using EventSet = std::vector<std::uint64_t>;

struct EventSetHash {
  std::size_t operator()(EventSet const& s) const {
    std::uint64_t h = 0x9E3779B97F4A7C15ULL;
    for (std::uint64_t w : s) {
      h ^= w + 0x9E3779B97F4A7C15ULL + (h << 6) + (h >> 2);
      h *= 0xBF58476D1CE4E5B9ULL;
    }
    return static_cast<std::size_t>(h ^ (h >> 31));
  }
};

bool has(EventSet const& s, unsigned long x) { return (s[x / 64] >> (x % 64)) & 1U; }

bool meets(EventSet const& a, EventSet const& b) {
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i] & b[i]) return true;
  return false;
}

}  // namespace

// Each stage is the down-closed set S of happened events; its antichain (the
// events of S with nothing after them in S) identifies it as well.  Removing
// an event x of the antichain leaves S - {x}, the stage whose antichain is the
// maximal part of (antichain - {x}) + parents(x).  The antichain's events are
// taken in ascending order, the most recently numbered stage is expanded
// first, and the stages are numbered as they are found.
void PatternGraph::build(Pattern const& pattern) {
  Poset const poset = pattern.poset();
  auto const& events = pattern.events();
  unsigned long const D = pattern.dimension();
  unsigned long const n = poset.size();
  std::size_t const words = (n + 63) / 64;

  std::vector<EventSet> after(n, EventSet(words, 0));
  for (unsigned long x = 0; x < n; ++x)
    for (unsigned long y : poset.descendants(x)) after[x][y / 64] |= 1ULL << (y % 64);

  PatternGraph_& b = renew();
  b.dimension_ = D;
  b.leaf_ = 0;
  b.size_ = 1;
  b.label_.push_back(pattern.label());
  b.consume_.emplace_back();

  EventSet all(words, 0);
  for (unsigned long x = 0; x < n; ++x) all[x / 64] |= 1ULL << (x % 64);
  std::unordered_map<EventSet, unsigned long, EventSetHash> vertex_of{{all, 0}};
  std::vector<EventSet> stack{all};
  while (!stack.empty()) {
    EventSet const S = std::move(stack.back());
    stack.pop_back();
    unsigned long const v = vertex_of.at(S);
    for (unsigned long x = 0; x < n; ++x) {
      if (!has(S, x) || meets(after[x], S)) continue;  // x is not in the antichain of S
      EventSet T = S;
      T[x / 64] &= ~(1ULL << (x % 64));
      auto found = vertex_of.find(T);
      unsigned long u;
      if (found != vertex_of.end()) {
        u = found->second;
      } else {
        if (b.size_ == kMaxStages)
          throw std::length_error("PatternGraph: the pattern has more than " +
                                  std::to_string(kMaxStages) +
                                  " stages (down-closed sets of events)");
        u = b.size_++;
        vertex_of.emplace(T, u);
        stack.push_back(std::move(T));
        b.label_.push_back(0);
        b.consume_.emplace_back();
      }
      unsigned long const mask = (1UL << events[x]) | (1UL << (D + events[x]));
      b.label_[u] = b.label_[v] ^ mask;
      // Every stage reached under a key is kept, in the order found.
      b.consume_[u][mask & b.label_[v]].push_back(v);
    }
  }
  b.root_ = vertex_of.at(EventSet(words, 0));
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
