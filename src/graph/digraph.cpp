#include "graph/digraph.h"

#include <algorithm>
#include <stdexcept>

#include "common/checks.h"
#include "common/json.h"
#include "graph/components.h"
#include "graph/text.h"

using graph_text::append_number;
using kvl::check_index;

namespace {

using Lists = Digraph::Lists;

// The flat layout of a list of lists.
void flatten(Lists const& lists, std::vector<unsigned long>& offsets,
             std::vector<unsigned long>& targets) {
  offsets.assign(lists.size() + 1, 0);
  std::size_t total = 0;
  for (std::size_t v = 0; v < lists.size(); ++v) {
    total += lists[v].size();
    offsets[v + 1] = total;
  }
  targets.clear();
  targets.reserve(total);
  for (auto const& list : lists) targets.insert(targets.end(), list.begin(), list.end());
}

void sort_ranges(std::vector<unsigned long> const& offsets, std::vector<unsigned long>& targets) {
  std::size_t const n = offsets.empty() ? 0 : offsets.size() - 1;
  for (std::size_t v = 0; v < n; ++v) {
    auto first = targets.begin() + static_cast<long>(offsets[v]);
    auto last = targets.begin() + static_cast<long>(offsets[v + 1]);
    if (last - first > 1 && !std::is_sorted(first, last)) std::sort(first, last);
  }
}

void sort_lists(Digraph_& b) { sort_ranges(b.offsets_, b.targets_); }

}  // namespace

void Digraph_::settle() {
  if (pending_.empty()) return;
  std::size_t const n = vertex_count();
  std::vector<unsigned long> extra(n + 1, 0);
  for (auto const& edge : pending_) ++extra[edge.first + 1];
  std::vector<unsigned long> offsets(n + 1, 0);
  for (std::size_t v = 0; v < n; ++v)
    offsets[v + 1] = offsets[v] + (offsets_[v + 1] - offsets_[v]) + extra[v + 1];
  std::vector<unsigned long> targets(offsets[n]);
  // cursor[v]: where the next pending edge of v goes.
  std::vector<unsigned long>& cursor = extra;
  for (std::size_t v = 0; v < n; ++v) {
    std::copy(targets_.begin() + static_cast<long>(offsets_[v]),
              targets_.begin() + static_cast<long>(offsets_[v + 1]),
              targets.begin() + static_cast<long>(offsets[v]));
    cursor[v] = offsets[v] + (offsets_[v + 1] - offsets_[v]);
  }
  for (auto const& edge : pending_) targets[cursor[edge.first]++] = edge.second;
  offsets_ = std::move(offsets);
  targets_ = std::move(targets);
  pending_.clear();
  pending_.shrink_to_fit();
}

Digraph::Digraph() = default;

Digraph::Digraph(Lists const& adjacencies) { assign(adjacencies); }

Digraph Digraph::adopt(std::vector<unsigned long>&& offsets, std::vector<unsigned long>&& targets,
                       bool checked) {
  auto body = std::make_shared<Digraph_>();
  body->offsets_ = std::move(offsets);
  body->targets_ = std::move(targets);
  body->checked_ = checked;
  return Digraph(std::move(body));
}

void Digraph::assign(Lists const& adjacencies) {
  Digraph_& b = renew();
  flatten(adjacencies, b.offsets_, b.targets_);
  b.checked_ = false;
  sort_lists(b);
}

AdjacencyList Digraph::adjacencies(unsigned long v) const {
  check_index(v, size(), "vertex");
  return list(v);
}

unsigned long Digraph::size() const { return body().vertex_count(); }

void Digraph::resize(unsigned long n) {
  Digraph_& b = body();
  b.settle();
  unsigned long const old = size();
  if (n > old)
    kvl::check_memory(n - old, sizeof(unsigned long),
                      "Digraph::resize to " + std::to_string(n) + " vertices");
  if (b.offsets_.empty()) b.offsets_.push_back(0);
  if (n < old) {
    b.offsets_.resize(n + 1);
    b.targets_.resize(b.offsets_[n]);
    b.checked_ = false;  // the kept lists may name dropped vertices
  } else {
    b.offsets_.resize(n + 1, b.targets_.size());
  }
}

unsigned long Digraph::add_vertex() {
  Digraph_& b = body();
  if (b.offsets_.empty()) b.offsets_.push_back(0);
  b.offsets_.push_back(b.targets_.size());
  return size() - 1;
}

void Digraph::add_edge(unsigned long source, unsigned long target) {
  unsigned long const n = size();
  check_index(source, n, "vertex");
  Digraph_& b = body();
  if (target >= n) b.checked_ = false;
  if (source + 1 == n && b.pending_.empty()) {
    b.targets_.push_back(target);
    ++b.offsets_[n];
  } else {
    b.pending_.emplace_back(source, target);
  }
}

void Digraph::finalize() {
  body().settle();
  sort_lists(body());
}

std::optional<unsigned long> Digraph::first_bad_target() const {
  Digraph_ const& b = flat();
  if (b.checked_) return std::nullopt;
  unsigned long const n = size();
  // A branch-free maximum keeps the common pass cheap.
  unsigned long top = 0;
  for (unsigned long w : b.targets_) top = std::max(top, w);
  if (!b.targets_.empty() && top >= n) {
    for (unsigned long w : b.targets_)
      if (w >= n) return w;
  }
  const_cast<Digraph_&>(b).checked_ = true;  // a fact about the data, found once
  return std::nullopt;
}

void Digraph::check_targets() const {
  if (auto const bad = first_bad_target()) check_index(*bad, size(), "vertex");
}

Digraph Digraph::transpose() const {
  check_targets();
  Digraph_ const& b = flat();
  unsigned long const n = size();
  std::vector<unsigned long> offsets(n + 1, 0);
  for (unsigned long w : b.targets_) ++offsets[w + 1];
  for (unsigned long v = 0; v < n; ++v) offsets[v + 1] += offsets[v];
  std::vector<unsigned long> targets(b.targets_.size());
  std::vector<unsigned long> cursor(offsets.begin(), offsets.end() - 1);
  // Sources ascend, so every new list comes out ascending.
  for (unsigned long i = 0; i < n; ++i)
    for (unsigned long p = b.offsets_[i]; p < b.offsets_[i + 1]; ++p)
      targets[cursor[b.targets_[p]]++] = i;
  return adopt(std::move(offsets), std::move(targets), true);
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
  Digraph_ const& b = flat();
  std::vector<unsigned long> offsets(n + 1, 0);
  for (unsigned long i = 0; i < n; ++i)
    offsets[permutation[i] + 1] = b.offsets_[i + 1] - b.offsets_[i];
  for (unsigned long v = 0; v < n; ++v) offsets[v + 1] += offsets[v];
  std::vector<unsigned long> targets(b.targets_.size());
  for (unsigned long i = 0; i < n; ++i) {
    unsigned long out = offsets[permutation[i]];
    for (unsigned long p = b.offsets_[i]; p < b.offsets_[i + 1]; ++p)
      targets[out++] = permutation[b.targets_[p]];
  }
  Digraph result = adopt(std::move(offsets), std::move(targets), true);
  sort_lists(result.body());
  return result;
}

// The closure has an edge b -> a exactly when a path of one or more edges
// leads from b to a, except that b -> b appears only where the graph has a
// self-loop on b.  It is computed on the strong components: they are numbered
// so that every edge leads to a component with an equal or larger number, and
// the components reachable from c are gathered from c's successors in
// ascending order, merging only those not already reached.
Digraph Digraph::transitive_closure() const {
  Components const components = StrongComponents(*this);  // checks the targets
  unsigned long const n = size();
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
      for (unsigned long w : list(vertices[p])) {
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
      AdjacencyList const own = list(v);
      bool loop = std::find(own.begin(), own.end(), v) != own.end();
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
  flatten(result, closure.body().offsets_, closure.body().targets_);
  return closure;
}

// Vertices are reduced in ascending order, and the lists of vertices below v
// are read as already reduced.  The reduced lists are compacted towards the
// front of the array; since they only shrink, the lists not yet reduced still
// sit at their old positions behind them.
Digraph Digraph::transitive_reduction() const {
  check_targets();
  Digraph_ const& g = flat();
  unsigned long const n = size();
  std::vector<unsigned long> targets = g.targets_;
  sort_ranges(g.offsets_, targets);
  std::vector<unsigned long> offsets(n + 1, 0);
  auto const old_start = [&](unsigned long v) { return g.offsets_[v]; };
  // The current list of u: reduced (new offsets) below v, original at and above.
  auto const current = [&](unsigned long u, unsigned long v, unsigned long& first,
                           unsigned long& last) {
    if (u < v) {
      first = offsets[u];
      last = offsets[u + 1];
    } else {
      first = old_start(u);
      last = g.offsets_[u + 1];
    }
  };
  // mark[w] == v + 1 stands for "w is in the set S of vertex v".
  std::vector<unsigned long> mark(n, 0);
  unsigned long write = 0;
  for (unsigned long v = 0; v < n; ++v) {
    unsigned long const stamp = v + 1;
    mark[v] = stamp;
    offsets[v] = write;  // the end of the reduced list of v - 1
    for (unsigned long p = old_start(v); p < g.offsets_[v + 1]; ++p) {
      unsigned long const u = targets[p];
      if (u == v) continue;
      unsigned long first, last;
      current(u, v, first, last);
      for (unsigned long q = first; q < last; ++q)
        if (targets[q] != u) mark[targets[q]] = stamp;
    }
    for (unsigned long p = old_start(v); p < g.offsets_[v + 1]; ++p)
      if (mark[targets[p]] != stamp) targets[write++] = targets[p];
  }
  offsets[n] = write;
  targets.resize(write);
  targets.shrink_to_fit();
  return adopt(std::move(offsets), std::move(targets), true);
}

std::string Digraph::stringify() const {
  unsigned long const n = size();
  std::string out = "[";
  for (unsigned long v = 0; v < n; ++v) {
    if (v != 0) out += ',';
    out += '[';
    graph_text::append_joined(out, list(v), ",", append_number);
    out += ']';
  }
  out += ']';
  return out;
}

void Digraph::parse(std::string const& text) {
  namespace json = kvl::json;
  json::value const document = json::parse(text);
  std::size_t const n = json::element_count(document);
  Digraph_& b = body();
  b.pending_.clear();
  b.offsets_.assign(n + 1, 0);
  b.targets_.clear();
  b.checked_ = false;
  std::size_t i = 0;
  try {
    for (; i < n; ++i) {
      json::for_each_element(json::at(document, i), [&](json::value const& entry) {
        b.targets_.push_back(json::to_unsigned(entry));
      });
      b.offsets_[i + 1] = b.targets_.size();
    }
  } catch (...) {
    // The lists filled so far stay (the one that failed with the entries
    // read before the failure); the lists after it stay empty.
    for (std::size_t j = i + 1; j <= n; ++j) b.offsets_[j] = b.targets_.size();
    throw;
  }
  finalize();
}

std::string Digraph::graphviz() const {
  unsigned long const n = size();
  std::string out = "digraph {\n";
  for (unsigned long v = 0; v < n; ++v) {
    append_number(out, v);
    out += ";\n";
  }
  for (unsigned long v = 0; v < n; ++v)
    for (unsigned long w : list(v)) graph_text::append_edge(out, v, w);
  out += "}\n";
  return out;
}
