/*
 * Builds search graphs from a whole domain graph, from one of its Morse sets or from a list of
 * labels, and writes them as text. Each building overload of assign computes vertex labels and
 * (target, edge label) pairs in a fresh body, lets install_edges fill the digraph and both edge
 * label stores from the pairs, and installs the body last, so an exception leaves the old graph in
 * place. Naming variables clears their bits from the vertex labels and zeroes the edges they
 * regulate.
 */
#include "pattern/search_graph.h"

#include <algorithm>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "common/checks.h"
#include "graph/morse_decomposition.h"
#include "graph/text.h"
#include "network/network.h"
#include "pattern/matching_relation.h"
#include "pattern/path_marks.h"

using graph_text::append_number;

namespace {

using Edges = std::vector<std::vector<std::pair<unsigned long, unsigned long>>>;
using Body = std::shared_ptr<SearchGraph_ const>;

void check_vertex(SearchGraph_ const& b, unsigned long vertex) {
  kvl::check_index(vertex, b.label_.size(), "SearchGraph: vertex");
}

// Returns 0 both for an edge whose label is 0 and for a pair without an edge, so the result cannot
// show whether an edge exists. The source must already be in range.
unsigned long edge_label(SearchGraph_ const& b, unsigned long source, unsigned long target) {
  auto const& map = b.event_[source];
  auto it = map.find(target);
  return it == map.end() ? 0 : it->second;
}

// Fills the digraph (ascending lists), the edge label maps and the edge
// labels in list order from (target, edge label) pairs per vertex.
void install_edges(SearchGraph_& b, Edges edges) {
  std::vector<std::vector<unsigned long>> lists(edges.size());
  b.event_.assign(edges.size(), {});
  b.edge_labels_.assign(edges.size(), {});
  for (std::size_t s = 0; s < edges.size(); ++s) {
    auto& out = edges[s];
    // Sorting whole pairs keeps each label beside its target, so position k means the same edge in
    // both lists. Equal targets keep their input order, and the map below then holds the last
    // label: pairs (3,1), (1,4), (1,2) give targets 1, 1, 3 with labels 4, 2, 1, and the map has 2
    // for target 1.
    std::stable_sort(out.begin(), out.end(),
                     [](auto const& x, auto const& y) { return x.first < y.first; });
    lists[s].reserve(out.size());
    b.edge_labels_[s].reserve(out.size());
    for (auto const& [t, e] : out) {
      lists[s].push_back(t);
      b.edge_labels_[s].push_back(e);
      b.event_[s][t] = e;
    }
  }
  b.digraph_ = Digraph(std::move(lists));
}

// The bits of the named variables (both bits of each); std::runtime_error
// "Invalid variable name: <name>" for a name that is no node.
unsigned long ignored_bits(DomainGraph const& graph, std::vector<std::string> const& names,
                           std::vector<bool>& ignored) {
  Network const network = graph.parameter().network();
  unsigned long const D = graph.dimension();
  std::unordered_map<std::string, unsigned long> index;
  for (unsigned long j = 0; j < D; ++j) index.emplace(network.name(j), j);
  ignored.assign(D, false);
  unsigned long mask = 0;
  for (auto const& name : names) {
    auto it = index.find(name);
    if (it == index.end()) throw std::runtime_error("Invalid variable name: " + name);
    ignored[it->second] = true;
    // With D = 3, variable 1 contributes bits 1 and 4, which is 18. A name given twice changes
    // nothing, since the bits are combined with OR.
    mask |= (1UL << it->second) | (1UL << (D + it->second));
  }
  return mask;
}

// The domains of Morse set k of the graph's Morse decomposition.
std::vector<unsigned long> morse_domains(DomainGraph const& graph, unsigned long k) {
  // The order of the returned domains matters: a domain's position in this list becomes its vertex
  // number in the search graph. The decomposition is computed anew on each call.
  return MorseDecomposition(graph.digraph()).morseset(k);
}

// The domain-graph edges, self-loops dropped; an edge whose regulator is an
// ignored node gets edge label 0.
void domain_edges(SearchGraph_& b, DomainGraph const& graph, std::vector<bool> const& ignored) {
  Digraph const digraph = graph.digraph();
  unsigned long const n = digraph.size();
  Edges edges(n);
  for (unsigned long i = 0; i < n; ++i)
    for (unsigned long t : digraph.list(i)) {
      // The digraph is shared and may have been edited in place.
      kvl::check_index(t, n, "SearchGraph: domain");
      // Search graph vertices are the domain numbers themselves here, so a self-loop is simply a
      // target equal to its source.
      if (t == i) continue;
      unsigned long e = graph.label(i, t);
      // The regulator is looked up just for edges with a nonzero label. The edge itself stays, so
      // a path can still run along it, but it no longer carries an event.
      if (e != 0 && ignored[graph.regulator(i, t)]) e = 0;
      edges[i].emplace_back(t, e);
    }
  install_edges(b, std::move(edges));
}

// The edges inside the Morse set; self-loops kept with edge label 0 when
// keep_loops is set, dropped otherwise.
void morse_edges(SearchGraph_& b, DomainGraph const& graph, std::vector<unsigned long> const& V,
                 std::vector<bool> const& ignored, bool keep_loops) {
  // Inverse of V, from domain number to vertex number: for V = {4, 7, 9}, domain 9 is vertex 2.
  // Domains missing from the map lie outside the Morse set, and edges to them are skipped below.
  std::unordered_map<unsigned long, unsigned long> vertex_of;
  for (unsigned long i = 0; i < V.size(); ++i) vertex_of.emplace(V[i], i);
  Digraph const digraph = graph.digraph();
  Edges edges(V.size());
  for (unsigned long i = 0; i < V.size(); ++i)
    for (unsigned long t : digraph.adjacencies(V[i])) {
      auto it = vertex_of.find(t);
      if (it == vertex_of.end()) continue;
      if (t == V[i]) {
        // The loop is stored under the vertex number i, not the domain number, and its label is 0
        // without asking the domain graph.
        if (keep_loops) edges[i].emplace_back(i, 0);
        continue;
      }
      unsigned long e = graph.label(V[i], t);
      if (e != 0 && ignored[graph.regulator(V[i], t)]) e = 0;
      // Targets switch from domain numbers to vertex numbers here, which may break ascending order
      // when V is unsorted; install_edges sorts them afterwards.
      edges[i].emplace_back(it->second, e);
    }
  install_edges(b, std::move(edges));
}

std::string vertex_text_of_domains(DomainGraph const& graph, std::vector<unsigned long> const& V,
                                   unsigned long v) {
  kvl::check_index(v, V.size(), "SearchGraph: vertex");
  std::ostringstream out;
  out << "(";
  bool first = true;
  for (unsigned long x : graph.coordinates(V[v])) {
    if (!first) out << ", ";
    first = false;
    // Adding one half gives the middle of the unit cell that starts at the integer coordinate:
    // coordinates 0 and 2 print as (0.5, 2.5).
    out << static_cast<double>(x) + 0.5;
  }
  out << ")";
  return out.str();
}

// The text functions of a graph over one Morse set.
void set_morse_texts(SearchGraph_& b, Body self, DomainGraph const& graph,
                     std::vector<unsigned long> V) {
  // Both functions outlive this call, so they share one copy of the domain list through a shared
  // pointer and hold their own copy of the graph object.
  auto domains = std::make_shared<std::vector<unsigned long> const>(std::move(V));
  b.vertexInformation_ = [graph, domains](unsigned long v) {
    return vertex_text_of_domains(graph, *domains, v);
  };
  // The body stores this function, so a strong pointer back to the body would form a cycle and the
  // body would not be freed.
  std::weak_ptr<SearchGraph_ const> weak = self;
  b.edgeInformation_ = [graph, domains, weak](unsigned long s, unsigned long t) {
    Body const body = weak.lock();
    if (!body) throw std::runtime_error("SearchGraph: the graph is gone");
    auto const& V = *domains;
    kvl::check_index(s, V.size(), "SearchGraph: vertex");
    kvl::check_index(t, V.size(), "SearchGraph: vertex");
    MatchingRelation const relation(graph.dimension());
    // The arguments are search graph vertices, while coordinates, labels, direction and regulator
    // are asked of the domain graph by domain number. Just the edge label comes from the search
    // graph body.
    unsigned long const ds = V[s], dt = V[t];
    unsigned long const e = edge_label(*body, s, t);
    std::ostringstream out;
    out << "Transition from " << s << " to " << t << " in searchgraph.\n"
        << s << " is domain " << ds << " with coordinates " << vertex_text_of_domains(graph, V, s)
        << "\n"
        << "  and label " << relation.vertex_labelstring(graph.label(ds)) << "\n"
        << t << " is domain " << dt << " with coordinates " << vertex_text_of_domains(graph, V, t)
        << "\n"
        << "  and label " << relation.vertex_labelstring(graph.label(dt)) << "\n"
        << "The direction variable is " << graph.direction(ds, dt) << "\n"
        << "The regulator variable is " << graph.regulator(ds, dt) << "\n"
        << "(" << s << ", " << t << ") has label " << relation.edge_labelstring(e) << "(" << e
        << ")\n";
    return out.str();
  };
}

// The text functions of a path of labels.
void set_path_texts(SearchGraph_& b, Body self) {
  // Labels are read from the body itself, since no domain graph stands behind a path. The weak
  // pointer avoids an ownership cycle, and the strong pointer that lock returns keeps the body
  // alive while a text is written.
  std::weak_ptr<SearchGraph_ const> weak = self;
  auto lock = [weak] {
    Body body = weak.lock();
    if (!body) throw std::runtime_error("SearchGraph: the graph is gone");
    return body;
  };
  b.vertexInformation_ = [lock](unsigned long v) {
    Body const body = lock();
    check_vertex(*body, v);
    return "[Vertex " + std::to_string(v) + "; Label " + std::to_string(body->label_[v]) + "]";
  };
  b.edgeInformation_ = [lock](unsigned long s, unsigned long t) {
    Body const body = lock();
    check_vertex(*body, s);
    check_vertex(*body, t);
    MatchingRelation const relation(body->dimension_);
    unsigned long const ls = body->label_[s], lt = body->label_[t];
    unsigned long const e = edge_label(*body, s, t);
    std::ostringstream out;
    out << "Transition from " << s << " to " << t << " in searchgraph.\n"
        << s << " has label " << relation.vertex_labelstring(ls) << "(" << ls << ")\n"
        << t << " has label " << relation.vertex_labelstring(lt) << "(" << lt << ")\n"
        << "(" << s << ", " << t << ") has label " << relation.edge_labelstring(e) << "(" << e
        << ")\n";
    return out.str();
  };
}

}  // namespace

SearchGraph::SearchGraph() = default;
SearchGraph::SearchGraph(DomainGraph const& graph) { assign(graph); }
SearchGraph::SearchGraph(DomainGraph const& graph, std::vector<std::string> const& names) {
  assign(graph, names);
}
SearchGraph::SearchGraph(DomainGraph const& graph, unsigned long morse_set) {
  assign(graph, morse_set);
}
SearchGraph::SearchGraph(DomainGraph const& graph, unsigned long morse_set,
                         std::vector<std::string> const& names) {
  assign(graph, morse_set, names);
}
SearchGraph::SearchGraph(std::vector<unsigned long> const& labels, unsigned long dimension) {
  assign(labels, dimension);
}

// The vector type is spelled out because a bare {} would select the overload taking a Morse set
// number, with value 0. No names means an empty mask, so no label changes.
void SearchGraph::assign(DomainGraph const& graph) { assign(graph, std::vector<std::string>{}); }

void SearchGraph::assign(DomainGraph const& graph, std::vector<std::string> const& names) {
  std::vector<bool> ignored;
  unsigned long const mask = ignored_bits(graph, names, ignored);
  unsigned long const N = graph.digraph().size();
  auto fresh = std::make_shared<SearchGraph_>();
  fresh->dimension_ = graph.dimension();
  fresh->label_.resize(N);
  // With D = 2 and variable 0 ignored, the mask is 5 and label 6 becomes 2. A matching pattern
  // label must contain the bits of this label, so cleared bits ask nothing of the pattern.
  for (unsigned long i = 0; i < N; ++i) fresh->label_[i] = graph.label(i) & ~mask;
  domain_edges(*fresh, graph, ignored);
  install(std::move(fresh));
}

void SearchGraph::assign(DomainGraph const& graph, unsigned long morse_set) {
  std::vector<unsigned long> V = morse_domains(graph, morse_set);
  auto fresh = std::make_shared<SearchGraph_>();
  fresh->dimension_ = graph.dimension();
  for (unsigned long d : V) fresh->label_.push_back(graph.label(d));
  morse_edges(*fresh, graph, V, std::vector<bool>(graph.dimension(), false), true);
  // The edges are built first because V is moved away here. The functions get a weak pointer to
  // this same body, which is then the one installed.
  set_morse_texts(*fresh, fresh, graph, std::move(V));
  install(std::move(fresh));
}

void SearchGraph::assign(DomainGraph const& graph, unsigned long morse_set,
                         std::vector<std::string> const& names) {
  std::vector<unsigned long> const V = morse_domains(graph, morse_set);
  std::vector<bool> ignored;
  unsigned long const mask = ignored_bits(graph, names, ignored);
  auto fresh = std::make_shared<SearchGraph_>();
  fresh->dimension_ = graph.dimension();
  for (unsigned long d : V) fresh->label_.push_back(graph.label(d) & ~mask);
  // Self-loops are dropped and no text functions are set, so even an empty list of names gives a
  // different graph from the overload without names.
  morse_edges(*fresh, graph, V, ignored, false);
  install(std::move(fresh));
}

void SearchGraph::assign(std::vector<unsigned long> const& labels, unsigned long dimension) {
  MatchingRelation::check_dimension(dimension, "SearchGraph");
  auto fresh = std::make_shared<SearchGraph_>();
  fresh->dimension_ = dimension;
  fresh->label_ = labels;
  Edges edges(labels.size());
  // Writing the bound as i + 1 keeps an empty list from wrapping around. An edge label holds the
  // bits set in the next label but not in the current one: with D = 1, labels 1, 2, 1 give edge
  // labels 2 (a minimum), then 1 (a maximum).
  for (std::size_t i = 0; i + 1 < labels.size(); ++i)
    edges[i].emplace_back(i + 1, labels[i + 1] & ~labels[i]);
  install_edges(*fresh, std::move(edges));
  set_path_texts(*fresh, fresh);
  install(std::move(fresh));
}

unsigned long SearchGraph::size() const { return body().digraph_.size(); }
unsigned long SearchGraph::dimension() const { return body().dimension_; }

unsigned long SearchGraph::label(unsigned long vertex) const {
  check_vertex(body(), vertex);
  return body().label_[vertex];
}

AdjacencyList SearchGraph::adjacencies(unsigned long vertex) const {
  check_vertex(body(), vertex);
  return body().digraph_.adjacencies(vertex);
}

unsigned long SearchGraph::event(unsigned long source, unsigned long target) const {
  check_vertex(body(), source);
  check_vertex(body(), target);
  // A result of 0 covers a missing edge as well as an edge without an event; use adjacencies to
  // tell them apart.
  return edge_label(body(), source, target);
}

namespace {

[[noreturn]] void no_information(char const* what) {
  throw std::runtime_error(std::string("SearchGraph: this search graph keeps no ") + what +
                           " texts; only a search graph of one Morse set or of a list of labels "
                           "has them");
}

}  // namespace

std::string SearchGraph::vertexInformation(unsigned long vertex) const {
  // Graphs built from a whole domain graph, or from a Morse set with names, leave this function
  // unset and end here with an exception.
  if (!body().vertexInformation_) no_information("vertex");
  return body().vertexInformation_(vertex);
}

std::string SearchGraph::edgeInformation(unsigned long source, unsigned long target) const {
  if (!body().edgeInformation_) no_information("edge");
  return body().edgeInformation_(source, target);
}

std::string SearchGraph::graphviz() const { return graphviz_with_highlighted_path({}); }

std::string SearchGraph::graphviz_with_highlighted_path(
    std::vector<unsigned long> const& path) const {
  SearchGraph_ const& b = body();
  MatchingRelation const relation(b.dimension_);
  // An edge is marked when its ends follow each other in the path, not merely when both lie on it:
  // path 0, 1, 2 leaves an edge from 0 to 2 plain.
  PathMarks<unsigned long> const marks(path);
  std::string out = "digraph {\n";
  unsigned long const n = size();
  for (unsigned long j = 0; j < n; ++j) {
    append_labelled_vertex(out, j, relation.vertex_labelstring(b.label_[j]), marks.vertex(j));
  }
  for (unsigned long i = 0; i < n; ++i) {
    AdjacencyList const targets = b.digraph_.list(i);
    for (std::size_t k = 0; k < targets.size(); ++k) {
      unsigned long const t = targets[k];
      append_number(out, i);
      out += " -> ";
      append_number(out, t);
      out += " [label=\"";
      // Label k belongs to target k because install_edges filled both lists in the same sorted
      // order; code that changes one must change the other.
      out += relation.edge_labelstring(b.edge_labels_[i][k]);
      out += "\"";
      if (marks.edge(i, t)) out += " color=red";
      out += "];\n";
    }
  }
  out += "}\n";
  return out;
}
