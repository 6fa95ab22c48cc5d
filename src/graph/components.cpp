#include "graph/components.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <stdexcept>

#include "graph/checks.h"
#include "graph/text.h"

Components_::Components_() : component_start_(1, true), component_starts_(1, 0) { index(); }

Component Components_::component(long c) const {
  auto first = vertices_.begin();
  return Component(first + component_starts_[c], first + component_starts_[c + 1],
                   weak_from_this().lock());
}

void Components_::index() {
  component_starts_.clear();
  for (std::size_t p = 0; p < component_start_.size(); ++p)
    if (component_start_[p]) component_starts_.push_back(p);
  recurrent_components_.clear();
  for (std::size_t c = 0; c < recurrent_.size(); ++c)
    if (recurrent_[c]) recurrent_components_.push_back(c);
  Components_ const* self = this;
  std::function<Component(long)> by_index = [self](long c) { return self->component(c); };
  std::function<Component(long)> by_recurrent = [self](long k) {
    return self->component(static_cast<long>(self->recurrent_components_[k]));
  };
  long const m = static_cast<long>(recurrent_.size());
  long const r = static_cast<long>(recurrent_components_.size());
  components_range_ = ComponentContainer(ComponentIterator(by_index, this, 0),
                                         ComponentIterator(by_index, this, m));
  recurrent_range_ = ComponentContainer(ComponentIterator(by_recurrent, this, 0),
                                        ComponentIterator(by_recurrent, this, r));
}

Components::Components() = default;

Components::Components(std::vector<unsigned long> const& vertices, std::vector<bool> const& starts,
                       std::vector<bool> const& recurrent) {
  assign(vertices, starts, recurrent);
}

Components::Components(std::shared_ptr<Components_> body) : Handle(std::move(body)) {}

void Components::assign(std::vector<unsigned long> const& vertices, std::vector<bool> const& starts,
                        std::vector<bool> const& recurrent) {
  std::size_t const n = vertices.size();
  if (starts.size() != n)
    throw std::invalid_argument("Components: " + std::to_string(starts.size()) +
                                " start flags for " + std::to_string(n) + " vertices");
  std::size_t const count = static_cast<std::size_t>(std::count(starts.begin(), starts.end(), true));
  if (count != recurrent.size())
    throw std::invalid_argument("Components: " + std::to_string(count) + " components but " +
                                std::to_string(recurrent.size()) + " recurrence flags");
  if (n > 0 && !starts[0])
    throw std::invalid_argument("Components: the first vertex does not start a component");
  std::vector<bool> seen(n, false);
  for (unsigned long v : vertices) {
    if (v >= n || seen[v])
      throw std::invalid_argument("Components: the vertices are not a permutation of 0 to " +
                                  std::to_string(n) + "-1");
    seen[v] = true;
  }

  Components_& b = renew();
  b.vertices_ = vertices;
  b.component_start_ = starts;
  b.component_start_.push_back(true);
  b.recurrent_ = recurrent;
  b.which_component_.assign(n, 0);
  b.index();
  for (std::size_t c = 0; c < recurrent.size(); ++c)
    for (unsigned long p = b.component_starts_[c]; p < b.component_starts_[c + 1]; ++p)
      b.which_component_[b.vertices_[p]] = c;
}

unsigned long Components::size() const { return body().recurrent_.size(); }

ComponentIterator Components::begin() const {
  return body().components_range_.begin().with_keep(body_ptr());
}

ComponentIterator Components::end() const {
  return body().components_range_.end().with_keep(body_ptr());
}

ComponentContainer const& Components::recurrentComponents() const {
  return body().recurrent_range_;
}

ComponentContainer Components::recurrent_range() const {
  auto const& range = body().recurrent_range_;
  KeepAlive keep = body_ptr();
  return ComponentContainer(range.begin().with_keep(keep), range.end().with_keep(keep), keep);
}

bool Components::isRecurrent(unsigned long c) const {
  graph_checks::check_index(c, size(), "component");
  return body().recurrent_[c];
}

unsigned long Components::whichComponent(unsigned long v) const {
  graph_checks::check_index(v, body().which_component_.size(), "vertex");
  return body().which_component_[v];
}

unsigned long Components::ptr() const { return reinterpret_cast<std::uintptr_t>(body_address()); }

std::string Components::str() const {
  std::string out = "[";
  graph_text::append_joined(out, *this, ",", [](std::string& o, Component const& component) {
    o += '[';
    graph_text::append_joined(o, component, ",", graph_text::append_number);
    o += ']';
  });
  out += ']';
  return out;
}

// Tarjan's algorithm with explicit stacks.  The visiting order is fixed: roots
// in ascending vertex number; a visited vertex pushes all its unvisited
// neighbours in stored order, so the neighbour listed last is explored first.
// Components are numbered in reverse order of completion, which is a
// topological order of the component graph.
//
// One signed number per vertex stands for its discovery number and its flags:
// -1 before the visit, the discovery number while the vertex waits for its
// component, and LONG_MAX once it is assigned (so that it never lowers a link).
Components StrongComponents(Digraph graph) {
  graph.check_targets();
  auto const& adjacencies = graph.lists();
  std::size_t const n = adjacencies.size();
  constexpr long kUnvisited = -1;
  constexpr long kAssigned = LONG_MAX;

  auto body = std::make_shared<Components_>();
  std::vector<unsigned long>& vertices = body->vertices_;
  std::vector<unsigned long>& which = body->which_component_;
  vertices.resize(n);
  which.resize(n);
  std::vector<unsigned long> starts;  // component starts, last component first
  std::vector<bool> recurrence;       // in order of completion

  std::vector<long> index(n, kUnvisited);
  std::vector<std::uint64_t> self_loop((n + 63) / 64, 0);
  std::vector<std::uint64_t> seen((n + 63) / 64, 0);  // used by the compaction only
  std::vector<long> pending;                         // +(v+1) visit v, -(v+1) finish v
  pending.reserve(2 * n + 2);
  std::vector<long> links;
  links.reserve(n + 1);
  links.push_back(-1);
  std::vector<unsigned long> trail;
  trail.reserve(n);

  // Keeps only the topmost entry of each vertex, in unchanged order.
  auto compact = [&] {
    std::size_t write = pending.size();
    for (std::size_t read = pending.size(); read-- > 0;) {
      long const e = pending[read];
      std::size_t const x = static_cast<std::size_t>(e > 0 ? e : -e) - 1;
      std::uint64_t const bit = std::uint64_t(1) << (x & 63);
      if (seen[x >> 6] & bit) continue;
      seen[x >> 6] |= bit;
      pending[--write] = e;
    }
    pending.erase(pending.begin(), pending.begin() + static_cast<long>(write));
    for (long e : pending) {
      std::size_t const x = static_cast<std::size_t>(e > 0 ? e : -e) - 1;
      seen[x >> 6] = 0;
    }
  };

  std::size_t const limit = 2 * n;
  long counter = 0;
  std::size_t position = n;
  unsigned long completed = 0;
  for (std::size_t root = 0; root < n; ++root) {
    if (index[root] != kUnvisited) continue;
    pending.push_back(static_cast<long>(root) + 1);
    while (!pending.empty()) {
      long const e = pending.back();
      pending.pop_back();
      if (e > 0) {
        std::size_t const v = static_cast<std::size_t>(e) - 1;
        if (index[v] != kUnvisited) continue;
        pending.push_back(-e);
        index[v] = counter;
        long low = counter;
        ++counter;
        bool loop = false;
        for (unsigned long w : adjacencies[v]) {
          loop |= (w == v);
          long const iw = index[w];
          if (iw == kUnvisited) {
            pending.push_back(static_cast<long>(w) + 1);
            if (pending.size() > limit) compact();
          } else if (iw < low) {
            low = iw;
          }
        }
        if (loop) self_loop[v >> 6] |= std::uint64_t(1) << (v & 63);
        links.push_back(low);
        trail.push_back(v);
      } else {
        std::size_t const v = static_cast<std::size_t>(-e) - 1;
        long const l = links.back();
        links.pop_back();
        if (l == index[v]) {
          recurrence.push_back(trail.back() != v || ((self_loop[v >> 6] >> (v & 63)) & 1));
          std::size_t t;
          do {
            t = trail.back();
            trail.pop_back();
            vertices[--position] = t;
            which[t] = completed;
            index[t] = kAssigned;
          } while (t != v);
          starts.push_back(position);
          ++completed;
        }
        if (l < links.back()) links.back() = l;
      }
    }
  }

  unsigned long const m = completed;
  for (auto& c : which) c = m - 1 - c;
  body->recurrent_.assign(recurrence.rbegin(), recurrence.rend());
  body->component_start_.assign(n + 1, false);
  for (unsigned long p : starts) body->component_start_[p] = true;
  body->component_start_[n] = true;
  body->index();
  return Components(std::move(body));
}
