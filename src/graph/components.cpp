#include "graph/components.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <type_traits>

#include "common/checks.h"
#include "graph/text.h"

Components_::Components_() : component_start_(1, true), component_starts_(1, 0) { index(); }

Component Components_::component(long c) const {
  auto first = vertices_.begin();
  return Component(first + component_starts_[c], first + component_starts_[c + 1],
                   weak_from_this().lock());
}

void Components_::index() {
  component_starts_.clear();
  component_starts_.reserve(recurrent_.size() + 1);
  for (std::size_t p = 0; p < component_start_.size(); ++p)
    if (component_start_[p]) component_starts_.push_back(p);
  recurrent_components_.clear();
  for (std::size_t c = 0; c < recurrent_.size(); ++c)
    if (recurrent_[c]) recurrent_components_.push_back(c);
  make_ranges();
}

void Components_::make_ranges() {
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
  std::size_t const count =
      static_cast<std::size_t>(std::count(starts.begin(), starts.end(), true));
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
  kvl::check_index(c, size(), "component");
  return body().recurrent_[c];
}

unsigned long Components::whichComponent(unsigned long v) const {
  kvl::check_index(v, body().which_component_.size(), "vertex");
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

// Tarjan's algorithm with explicit stacks, run on a flat layout (list v is
// targets[offsets[v]] up to targets[offsets[v+1]]).  The visiting order is
// fixed: roots in ascending vertex number; a visited vertex pushes all its
// unvisited neighbours in stored order, so the neighbour listed last is
// explored first.  Components are numbered in reverse order of completion,
// which is a topological order of the component graph.
//
// One number per vertex stands for its discovery number and its flags:
// kUnvisited before the visit, the discovery number while the vertex waits
// for its component, kAssigned once it has one.  Both marks exceed every
// discovery number, so neither lowers a link value.
template <class Index>
void strong_components(std::size_t n, unsigned long const* offsets, unsigned long const* targets,
                       StrongComponentWork<Index>& work) {
  using Signed = std::make_signed_t<Index>;
  constexpr Index kUnvisited = std::numeric_limits<Index>::max();
  constexpr Index kAssigned = kUnvisited - 1;

  std::vector<unsigned long>& vertices = work.vertices;
  std::vector<unsigned long>& which = work.which;
  vertices.resize(n);
  which.resize(n);
  std::vector<char>& recurrence = work.recurrent;  // in order of completion until the end
  std::vector<unsigned long>& starts = work.starts;
  recurrence.clear();
  starts.clear();

  std::vector<Index>& index = work.index;
  index.assign(n, kUnvisited);
  std::vector<std::uint64_t>& self_loop = work.self_loop;
  std::vector<std::uint64_t>& seen = work.seen;  // used by the compaction only
  self_loop.assign((n + 63) / 64, 0);
  seen.assign((n + 63) / 64, 0);
  // Pending stack: +(v+1) asks to visit v, -(v+1) to finish v.  A slot above
  // the top is always free, so a visit entry can be written before it is
  // known whether it counts.
  std::size_t const limit = 2 * n;
  std::vector<Signed>& pending = work.pending;
  if (pending.size() < limit + 3) pending.resize(limit + 3);
  std::size_t top = 0;
  // Link values; the bottom entry is a sentinel, never the link of a vertex.
  std::vector<Index>& links = work.links;
  links.clear();
  links.reserve(n + 1);
  links.push_back(0);
  std::vector<Index>& trail = work.trail;
  trail.clear();
  trail.reserve(n);

  // Keeps only the topmost entry of each vertex, in unchanged order.
  auto compact = [&] {
    std::size_t write = top;
    for (std::size_t read = top; read-- > 0;) {
      Signed const e = pending[read];
      std::size_t const x = static_cast<std::size_t>(e > 0 ? e : -e) - 1;
      std::uint64_t const bit = std::uint64_t(1) << (x & 63);
      if (seen[x >> 6] & bit) continue;
      seen[x >> 6] |= bit;
      pending[--write] = e;
    }
    std::copy(pending.begin() + static_cast<long>(write), pending.begin() + static_cast<long>(top),
              pending.begin());
    top -= write;
    for (std::size_t i = 0; i < top; ++i) {
      Signed const e = pending[i];
      seen[(static_cast<std::size_t>(e > 0 ? e : -e) - 1) >> 6] = 0;
    }
  };

  // Fetching ahead pays only for graphs that do not fit in the caches.
  bool const prefetch = n > (std::size_t(1) << 16);
  Index counter = 0;
  std::size_t position = n;
  unsigned long completed = 0;
  for (std::size_t root = 0; root < n; ++root) {
    if (index[root] != kUnvisited) continue;
    pending[top++] = static_cast<Signed>(root + 1);
    while (top > 0) {
      Signed const e = pending[--top];
      if (e > 0) {
        std::size_t const v = static_cast<std::size_t>(e) - 1;
        if (index[v] != kUnvisited) continue;
        pending[top++] = -e;
        index[v] = counter;
        Index low = counter;
        ++counter;
        bool loop = false;
        for (unsigned long const *it = targets + offsets[v], *last = targets + offsets[v + 1];
             it != last; ++it) {
          std::size_t const w = *it;
          loop |= (w == v);
          Index const iw = index[w];
          // The neighbour that ends up on top of the pending stack is visited
          // next; fetching each neighbour's list early hides most of that wait.
          if (prefetch) __builtin_prefetch(targets + offsets[w]);
          pending[top] = static_cast<Signed>(w + 1);
          top += (iw == kUnvisited);
          low = std::min(low, iw);
          if (top > limit) compact();
        }
        if (loop) self_loop[v >> 6] |= std::uint64_t(1) << (v & 63);
        links.push_back(low);
        trail.push_back(static_cast<Index>(v));
      } else {
        std::size_t const v = static_cast<std::size_t>(-e) - 1;
        Index const l = links.back();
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
  std::reverse(recurrence.begin(), recurrence.end());
  std::reverse(starts.begin(), starts.end());
  starts.push_back(n);
}

template void strong_components(std::size_t, unsigned long const*, unsigned long const*,
                                StrongComponentWork<std::uint32_t>&);
template void strong_components(std::size_t, unsigned long const*, unsigned long const*,
                                StrongComponentWork<std::uint64_t>&);

namespace {

template <class Index>
Components components_of(Digraph const& graph) {
  StrongComponentWork<Index> work;
  std::size_t const n = graph.size();
  strong_components(n, graph.offsets().data(), graph.targets().data(), work);
  auto body = std::make_shared<Components_>();
  body->vertices_ = std::move(work.vertices);
  body->which_component_ = std::move(work.which);
  body->recurrent_.assign(work.recurrent.begin(), work.recurrent.end());
  body->component_start_.assign(n + 1, false);
  for (unsigned long p : work.starts) body->component_start_[p] = true;
  body->component_starts_ = std::move(work.starts);
  for (std::size_t c = 0; c < work.recurrent.size(); ++c)
    if (work.recurrent[c]) body->recurrent_components_.push_back(c);
  body->make_ranges();
  return Components(std::move(body));
}

}  // namespace

Components StrongComponents(Digraph graph) {
  graph.check_targets();  // once per change of the graph
  // 32-bit discovery numbers when the vertex count (plus the two marks and
  // the sign of the pending entries) fits.
  if (graph.size() < (std::size_t(1) << 31) - 2) return components_of<std::uint32_t>(graph);
  return components_of<std::uint64_t>(graph);
}
