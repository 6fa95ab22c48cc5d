#include "pattern/matching_graph.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

#include "common/checks.h"
#include "common/hash.h"
#include "graph/text.h"
#include "pattern/path_marks.h"

using graph_text::append_number;
using Vertex = MatchingGraph::Vertex;

namespace {

using VertexHash = kvl::PairHash;

// The parent map and visited set of the depth-first search.  They start as
// hash tables.  Once a search has visited kSwitch pairs of a product that is
// not too large, they move into two arrays indexed by domain * positions +
// position: visit stamps (zeroed lazily by the allocator) and parents (only
// read for pairs pushed in the current search).  A new search takes a new
// stamp, which gives it fresh sets without clearing anything; hash tables are
// cleared instead.
class SearchMarks {
 public:
  static constexpr unsigned long kDenseLimit = 1UL << 24;
  static constexpr std::size_t kSwitch = 256;

  explicit SearchMarks(MatchingGraph const& mg) : positions_(mg.patterngraph().size()) {
    unsigned long const domains = mg.searchgraph().size();
    if (positions_ != 0 && domains <= kDenseLimit / positions_) size_ = domains * positions_;
  }

  // Empties both sets.
  void renew() {
    if (!dense_) {
      parent_.clear();
      visited_.clear();
      return;
    }
    if (++stamp_ == 0) {  // the stamps wrapped around: clear them once
      std::fill(stamps_.get(), stamps_.get() + size_, 0U);
      stamp_ = 1;
    }
  }

  // Marks v visited; false when it already was.
  bool visit(Vertex const& v) {
    if (!dense_) {
      if (!visited_.insert(v).second) return false;
      if (size_ != 0 && visited_.size() >= kSwitch) go_dense();
      return true;
    }
    std::uint32_t& s = stamps_[index(v)];
    if (s == stamp_) return false;
    s = stamp_;
    return true;
  }
  bool visited(Vertex const& v) const {
    return dense_ ? stamps_[index(v)] == stamp_ : visited_.count(v) > 0;
  }
  void set_parent(Vertex const& w, Vertex const& v) {
    if (dense_)
      parents_[index(w)] = index(v);
    else
      parent_[w] = v;
  }
  Vertex parent(Vertex const& w) const {
    if (!dense_) return parent_.at(w);
    std::uint64_t const i = parents_[index(w)];
    return {i / positions_, i % positions_};
  }

 private:
  // Moves both sets into the arrays.
  void go_dense() {
    stamps_.reset(static_cast<std::uint32_t*>(std::calloc(size_, sizeof(std::uint32_t))));
    parents_.reset(static_cast<std::uint64_t*>(std::malloc(size_ * sizeof(std::uint64_t))));
    if (!stamps_ || !parents_) throw std::bad_alloc();
    stamp_ = 1;
    for (Vertex const& v : visited_) stamps_[index(v)] = stamp_;
    for (auto const& [w, v] : parent_) parents_[index(w)] = index(v);
    visited_.clear();
    parent_.clear();
    dense_ = true;
  }

  struct Free {
    void operator()(void* p) const { std::free(p); }
  };
  std::uint64_t index(Vertex const& v) const { return v.first * positions_ + v.second; }

  unsigned long positions_;
  bool dense_ = false;
  std::unique_ptr<std::uint32_t[], Free> stamps_;
  std::unique_ptr<std::uint64_t[], Free> parents_;
  std::size_t size_ = 0;
  std::uint32_t stamp_ = 0;
  std::unordered_map<Vertex, Vertex, VertexHash> parent_;
  std::unordered_set<Vertex, VertexHash> visited_;
};

// The depth-first search shared by FindPath and the matches (the caller
// decides when the sets are emptied): the largest neighbour explored first, a pair pushed again
// before it is visited keeping the parent of its last push.  Every pair met
// must lie inside both graphs.
template <class Accept>
MatchPath depth_first(MatchingGraph const& mg, SearchMarks& marks, Vertex const& start,
                      Accept&& accept) {
  std::vector<Vertex> stack{start};
  std::vector<Vertex> next;
  marks.set_parent(start, start);
  while (!stack.empty()) {
    Vertex const v = stack.back();
    stack.pop_back();
    if (!marks.visit(v)) continue;
    if (accept(start, v)) {
      MatchPath path{v};
      for (Vertex u = v; u != start;) {
        u = marks.parent(u);
        path.push_back(u);
      }
      std::reverse(path.begin(), path.end());
      return path;
    }
    mg.successors(v, next);
    for (Vertex const& w : next)
      if (!marks.visited(w)) {
        stack.push_back(w);
        marks.set_parent(w, v);
      }
  }
  return {};
}

// The path from the first root (in domain order) whose search reaches the leaf.
//
// The searches from the roots share their visited set.  This gives the same
// path as fresh sets per root: a search that fails has visited only pairs from
// which no pair at the leaf can be reached (the predicate does not depend on
// the root), and a later search that met one of them would explore everything
// reachable from it, all of it unable to reach the leaf, in one stretch above
// the rest of its stack, set no parent outside it, and go on as if it had not
// met it.  So all the searches together visit each pair at most once.
MatchPath first_path(MatchingGraph const& mg) {
  unsigned long const leaf = mg.patterngraph().leaf();
  unsigned long const first = mg.patterngraph().root();
  unsigned long const domains = mg.searchgraph().size();
  SearchMarks marks(mg);
  marks.renew();
  for (unsigned long d = 0; d < domains; ++d) {
    Vertex const root{d, first};
    if (!mg.query(root) || marks.visited(root)) continue;
    MatchPath path = depth_first(
        mg, marks, root, [leaf](Vertex const&, Vertex const& v) { return v.second == leaf; });
    if (!path.empty()) return path;
  }
  return {};
}

// The path from the first (d, root) whose search reaches (d, leaf).
MatchPath first_cycle(MatchingGraph const& mg) {
  unsigned long const leaf = mg.patterngraph().leaf();
  unsigned long const first = mg.patterngraph().root();
  unsigned long const domains = mg.searchgraph().size();
  SearchMarks marks(mg);
  for (unsigned long d = 0; d < domains; ++d) {
    Vertex const root{d, first};
    Vertex const target{d, leaf};
    if (!mg.query(root) || !mg.query(target)) continue;
    marks.renew();  // fresh sets: the goal differs from root to root
    MatchPath path = depth_first(mg, marks, root,
                                 [&target](Vertex const&, Vertex const& v) { return v == target; });
    if (!path.empty()) return path;
  }
  return {};
}

}  // namespace

MatchingGraph::MatchingGraph() = default;

MatchingGraph::MatchingGraph(SearchGraph const& searchgraph, PatternGraph const& patterngraph) {
  // A pattern graph without vertices (the default one) has no label to
  // compare, so it pairs with any search graph and matches nothing.
  if (patterngraph.size() != 0 && searchgraph.dimension() != patterngraph.dimension())
    throw std::invalid_argument(
        "MatchingGraph: the search graph has dimension " + std::to_string(searchgraph.dimension()) +
        " but the pattern graph has dimension " + std::to_string(patterngraph.dimension()));
  MatchingGraph_& b = renew();
  b.searchgraph_ = searchgraph;
  b.patterngraph_ = patterngraph;
}

SearchGraph MatchingGraph::searchgraph() const { return body().searchgraph_; }
PatternGraph MatchingGraph::patterngraph() const { return body().patterngraph_; }

bool MatchingGraph::query(Vertex const& v) const {
  auto const& sl = body().searchgraph_.labels();
  auto const& pl = body().patterngraph_.labels();
  if (v.first >= sl.size() || v.second >= pl.size()) return false;
  unsigned long const ls = sl[v.first];
  return (ls & pl[v.second]) == ls;
}

void MatchingGraph::check_vertex(Vertex const& v) const {
  kvl::check_index(v.first, body().searchgraph_.size(), "MatchingGraph: domain");
  kvl::check_index(v.second, body().patterngraph_.size(), "MatchingGraph: position");
}

void MatchingGraph::successors(Vertex const& v, std::vector<Vertex>& out) const {
  SearchGraph const& sg = body().searchgraph_;
  PatternGraph const& pg = body().patterngraph_;
  auto const& sl = sg.labels();
  auto const& pl = pg.labels();
  AdjacencyList const targets = sg.list(v.first);
  auto const& words = sg.edge_labels(v.first);
  unsigned long const lp = pl[v.second];
  out.clear();
  for (std::size_t k = 0; k < targets.size(); ++k) {
    unsigned long const t = targets[k];
    unsigned long const lt = sl[t];
    if ((lt & lp) == lt) out.emplace_back(t, v.second);
    for (unsigned long q : pg.successors(v.second, words[k]))
      if ((lt & pl[q]) == lt) out.emplace_back(t, q);
  }
  std::sort(out.begin(), out.end());
}

std::vector<Vertex> MatchingGraph::adjacencies(Vertex const& v) const {
  check_vertex(v);
  std::vector<Vertex> out;
  successors(v, out);
  return out;
}

std::vector<Vertex> MatchingGraph::roots() const {
  std::vector<Vertex> out;
  unsigned long const root = body().patterngraph_.root();
  unsigned long const n = body().searchgraph_.size();
  for (unsigned long d = 0; d < n; ++d)
    if (query({d, root})) out.emplace_back(d, root);
  return out;
}

unsigned long MatchingGraph::domain(Vertex const& v) const { return v.first; }
unsigned long MatchingGraph::position(Vertex const& v) const { return v.second; }
Vertex MatchingGraph::vertex(unsigned long domain, unsigned long position) const {
  return {domain, position};
}

std::string MatchingGraph::graphviz() const { return graphviz_with_highlighted_path({}); }

std::string MatchingGraph::graphviz_with_highlighted_path(std::vector<Vertex> const& path) const {
  std::unordered_set<Vertex, VertexHash> seen;
  std::vector<Vertex> stack = roots();
  std::vector<Vertex> reached, next;
  while (!stack.empty()) {
    Vertex const v = stack.back();
    stack.pop_back();
    if (!seen.insert(v).second) continue;
    reached.push_back(v);
    successors(v, next);
    for (Vertex const& w : next)
      if (!seen.count(w)) stack.push_back(w);
  }
  std::sort(reached.begin(), reached.end());
  std::unordered_map<Vertex, unsigned long, VertexHash> number;
  for (unsigned long i = 0; i < reached.size(); ++i) number.emplace(reached[i], i);
  PathMarks<Vertex> const marks(path);
  std::string out = "digraph {\n";
  for (unsigned long i = 0; i < reached.size(); ++i) {
    append_number(out, i);
    out += "[label=\"(";
    append_number(out, reached[i].first);
    out += ",";
    append_number(out, reached[i].second);
    out += ")\"";
    if (marks.vertex(reached[i])) out += " color=red";
    out += "];\n";
  }
  for (Vertex const& v : reached) {
    successors(v, next);
    for (Vertex const& w : next) {
      append_number(out, number.at(v));
      out += " -> ";
      append_number(out, number.at(w));
      if (marks.edge(v, w)) out += " [color=red]";
      out += ";\n";
    }
  }
  out += "}\n";
  return out;
}

MatchPath FindPath(MatchingGraph const& mg, Vertex const& start, MatchPredicate const& accept) {
  // A copy of the handle keeps both graphs alive whatever the predicate does.
  MatchingGraph const graph = mg;
  graph.check_vertex(start);
  SearchMarks marks(graph);
  marks.renew();
  return depth_first(graph, marks, start, accept);
}

MatchPath PathMatch(MatchingGraph const& mg) { return first_path(mg); }
bool QueryPathMatch(MatchingGraph const& mg) { return !first_path(mg).empty(); }
MatchPath CycleMatch(MatchingGraph const& mg) { return first_cycle(mg); }
bool QueryCycleMatch(MatchingGraph const& mg) { return !first_cycle(mg).empty(); }
