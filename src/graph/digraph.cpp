#include "graph/digraph.h"

#include <algorithm>
#include <stdexcept>

#include "common/json.h"
#include "common/checks.h"
#include "graph/components.h"
#include "graph/text.h"

using kvl::check_index;
using graph_text::append_number;

namespace {

using Lists = std::vector<std::vector<unsigned long>>;

void sort_lists(Lists& lists) {
  for (auto& list : lists) std::sort(list.begin(), list.end());
}

}  // namespace

Digraph::Digraph() = default;

Digraph::Digraph(Lists const& adjacencies) { assign(adjacencies); }

Digraph::Digraph(Lists&& adjacencies) {
  renew().adjacencies_ = std::move(adjacencies);
  finalize();
}

void Digraph::assign(Lists const& adjacencies) {
  renew().adjacencies_ = adjacencies;
  finalize();
}

std::vector<unsigned long> const& Digraph::adjacencies(unsigned long v) const {
  check_index(v, size(), "vertex");
  return body().adjacencies_[v];
}

unsigned long Digraph::size() const { return body().adjacencies_.size(); }

void Digraph::resize(unsigned long n) {
  Lists& lists = body().adjacencies_;
  if (n > lists.size())
    kvl::check_memory(n - lists.size(), sizeof(Lists::value_type),
                      "Digraph::resize to " + std::to_string(n) + " vertices");
  lists.resize(n);
}

unsigned long Digraph::add_vertex() {
  body().adjacencies_.emplace_back();
  return body().adjacencies_.size() - 1;
}

void Digraph::add_edge(unsigned long source, unsigned long target) {
  check_index(source, size(), "vertex");
  body().adjacencies_[source].push_back(target);
}

void Digraph::finalize() { sort_lists(body().adjacencies_); }

std::optional<unsigned long> Digraph::first_bad_target() const {
  unsigned long const n = size();
  for (auto const& list : body().adjacencies_) {
    // A branch-free maximum over the list keeps this pass cheap.
    unsigned long top = 0;
    for (unsigned long w : list) top = std::max(top, w);
    if (!list.empty() && top >= n) {
      for (unsigned long w : list)
        if (w >= n) return w;
    }
  }
  return std::nullopt;
}

void Digraph::check_targets() const {
  if (auto const bad = first_bad_target()) check_index(*bad, size(), "vertex");
}

Digraph Digraph::transpose() const {
  check_targets();
  Lists const& lists = body().adjacencies_;
  std::vector<unsigned long> degree(lists.size(), 0);
  for (auto const& list : lists)
    for (unsigned long w : list) ++degree[w];
  Lists result(lists.size());
  for (std::size_t v = 0; v < lists.size(); ++v) result[v].reserve(degree[v]);
  for (std::size_t i = 0; i < lists.size(); ++i)
    for (unsigned long j : lists[i]) result[j].push_back(i);
  return Digraph(std::move(result));
}

Digraph Digraph::permute(std::vector<unsigned long> const& permutation) const {
  unsigned long const n = size();
  if (permutation.size() < n)
    throw std::out_of_range("permutation has " + std::to_string(permutation.size()) +
                            " entries for " + std::to_string(n) + " vertices");
  std::vector<bool> taken(n, false);
  for (unsigned long v = 0; v < n; ++v) {
    unsigned long p = permutation[v];
    check_index(p, n, "vertex");
    if (taken[p])
      throw std::invalid_argument("not a permutation: vertex " + std::to_string(p) +
                                  " appears twice");
    taken[p] = true;
  }
  check_targets();
  Lists const& lists = body().adjacencies_;
  Lists result(n);
  for (unsigned long i = 0; i < n; ++i) {
    auto& out = result[permutation[i]];
    out.reserve(lists[i].size());
    for (unsigned long j : lists[i]) out.push_back(permutation[j]);
  }
  return Digraph(std::move(result));
}

// The closure has an edge b -> a exactly when a path of one or more edges
// leads from b to a, except that b -> b appears only where the graph has a
// self-loop on b.  It is computed on the strong components: they are numbered
// so that every edge leads to a component with an equal or larger number, and
// the components reachable from c are gathered from c's successors in
// ascending order, merging only those not already reached.
Digraph Digraph::transitive_closure() const {
  Lists const& lists = body().adjacencies_;
  unsigned long const n = lists.size();
  Components const components = StrongComponents(*this);  // checks the targets
  auto const& vertices = components.vertices();
  auto const& starts = components.component_starts();
  auto const& which = components.component_of();
  unsigned long const m = components.size();

  std::vector<unsigned long> mark(m, ~0UL);
  std::vector<std::vector<unsigned long>> reach(m);
  std::vector<unsigned long> successors;
  Lists result(n);
  std::vector<unsigned long> base;
  for (unsigned long c = m; c-- > 0;) {
    successors.clear();
    for (unsigned long p = starts[c]; p < starts[c + 1]; ++p)
      for (unsigned long w : lists[vertices[p]]) {
        unsigned long d = which[w];
        if (d != c && mark[d] != c) {
          mark[d] = c;
          successors.push_back(d);
        }
      }
    std::sort(successors.begin(), successors.end());
    unsigned long const stamp = m + c;  // distinct from the stamps above
    auto& reached = reach[c];
    for (unsigned long d : successors) {
      if (mark[d] == stamp) continue;
      mark[d] = stamp;
      reached.push_back(d);
      for (unsigned long e : reach[d])
        if (mark[e] != stamp) {
          mark[e] = stamp;
          reached.push_back(e);
        }
    }
    // Vertex lists: every vertex of a reached component, and the members of c
    // itself when c is a cycle of two or more vertices.
    unsigned long const members = starts[c + 1] - starts[c];
    base.clear();
    for (unsigned long d : reached)
      base.insert(base.end(), vertices.begin() + starts[d], vertices.begin() + starts[d + 1]);
    if (members > 1)
      base.insert(base.end(), vertices.begin() + starts[c], vertices.begin() + starts[c + 1]);
    std::sort(base.begin(), base.end());
    for (unsigned long p = starts[c]; p < starts[c + 1]; ++p) {
      unsigned long v = vertices[p];
      bool loop = std::find(lists[v].begin(), lists[v].end(), v) != lists[v].end();
      auto& out = result[v];
      out.reserve(base.size() + 1);
      auto at = std::lower_bound(base.begin(), base.end(), v);
      out.assign(base.begin(), at);
      if (members > 1) ++at;  // at names v itself
      if (loop) out.push_back(v);
      out.insert(out.end(), at, base.end());
    }
  }
  Digraph closure;
  closure.body().adjacencies_ = std::move(result);
  return closure;
}

Digraph Digraph::transitive_reduction() const {
  check_targets();
  Digraph reduced(body().adjacencies_);
  Lists& r = reduced.body().adjacencies_;
  unsigned long const n = r.size();
  // mark[w] == v + 1 stands for "w is in the set S of vertex v".
  std::vector<unsigned long> mark(n, 0);
  for (unsigned long v = 0; v < n; ++v) {
    unsigned long const stamp = v + 1;
    mark[v] = stamp;
    for (unsigned long u : r[v]) {
      if (u == v) continue;
      for (unsigned long w : r[u])
        if (w != u) mark[w] = stamp;
    }
    auto& list = r[v];
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](unsigned long w) { return mark[w] == stamp; }),
               list.end());
  }
  return reduced;
}

std::string Digraph::stringify() const {
  std::string out = "[";
  graph_text::append_joined(out, body().adjacencies_, ",", [](std::string& o, auto const& list) {
    o += '[';
    graph_text::append_joined(o, list, ",", append_number);
    o += ']';
  });
  out += ']';
  return out;
}

void Digraph::parse(std::string const& text) {
  namespace json = kvl::json;
  json::value const document = json::parse(text);
  std::size_t const n = json::element_count(document);
  Lists& lists = body().adjacencies_;
  lists.assign(n, {});
  for (std::size_t i = 0; i < n; ++i) {
    auto& list = lists[i];
    json::for_each_element(json::at(document, i),
                           [&](json::value const& entry) { list.push_back(json::to_unsigned(entry)); });
  }
  finalize();
}

std::string Digraph::graphviz() const {
  Lists const& lists = body().adjacencies_;
  std::string out = "digraph {\n";
  for (std::size_t v = 0; v < lists.size(); ++v) {
    append_number(out, v);
    out += ";\n";
  }
  for (std::size_t v = 0; v < lists.size(); ++v)
    for (unsigned long w : lists[v])
      graph_text::append_edge(out, v, w);
  out += "}\n";
  return out;
}
