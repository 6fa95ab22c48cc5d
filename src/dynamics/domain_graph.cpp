#include "dynamics/domain_graph.h"

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <utility>

#include "common/checks.h"
#include "network/network.h"

namespace {

// The low n bits set (n <= 63).
inline std::uint64_t low_bits(unsigned long n) { return (std::uint64_t{1} << n) - 1; }

// Memory a domain graph takes per domain, counted before anything is
// allocated: the label word (8 bytes), the adjacency list header (24), its
// heap block with allocator overhead (about 16 plus 8 per edge, a few edges
// per domain on average) and the transient storage while the graph is built.
// Measured on networks of 16 to 22 nodes; a different layout of the domain
// graph or its digraph must update it.
constexpr unsigned long kBytesPerDomain = 130;

inline unsigned lowest_bit(std::uint64_t word) {
  return static_cast<unsigned>(__builtin_ctzll(word));
}
inline unsigned highest_bit(std::uint64_t word) {
  return 63U - static_cast<unsigned>(__builtin_clzll(word));
}

}  // namespace

// An exit becomes an edge unless the neighbour across that face exits back
// through it.  Exits out of the grid (possible only for hand-built logic with
// several outputs) are ignored.  The lists go straight into the flat layout,
// each in ascending order: lower neighbours from the highest dimension down,
// the domain itself, upper neighbours from the lowest dimension up.
namespace {

// The exits of domain i that become edges: up and down hold the dimensions
// of the upper and lower neighbours; loop tells whether i has a self-loop.
// Returns the number of edges.
inline unsigned long exits(std::uint64_t const* labels, unsigned long D, std::uint64_t mask,
                           std::uint64_t i, std::uint64_t& up, std::uint64_t& down, bool& loop,
                           std::uint64_t mutual) {
  std::uint64_t const L = labels[i];
  loop = (L & mask) == (L >> D);
  unsigned long count = loop ? 1 : 0;
  up = 0;
  for (std::uint64_t b = (L >> D) & ~i & mask; b != 0; b &= b - 1) {
    unsigned const j = lowest_bit(b);
    std::uint64_t const keep = (((labels[i + (std::uint64_t{1} << j)] >> j) & 1U) ^ 1U) | mutual;
    up |= keep << j;
    count += keep;
  }
  down = 0;
  for (std::uint64_t b = L & i & mask; b != 0; b &= b - 1) {
    unsigned const j = lowest_bit(b);
    std::uint64_t const keep =
        (((labels[i - (std::uint64_t{1} << j)] >> (D + j)) & 1U) ^ 1U) | mutual;
    down |= keep << j;
    count += keep;
  }
  return count;
}

}  // namespace

// An exit becomes an edge unless the neighbour across that face exits back
// through it.  Exits out of the grid (possible only for hand-built logic with
// several outputs) are ignored.  A first pass finds and counts the edges
// (keeping the neighbours of each domain in exits, lower ones in the high 32
// bits), so that the flat array is allocated once at its exact size; the
// second writes each list in ascending order: lower neighbours from the
// highest dimension down, the domain itself, upper neighbours from the lowest
// dimension up.
void transition_lists(std::uint64_t const* labels, unsigned long D,
                      std::vector<unsigned long>& offsets, std::vector<unsigned long>& targets,
                      std::vector<std::uint64_t>& neighbours, bool mutual_edges) {
  unsigned long const N = 1UL << D;
  std::uint64_t const mask = low_bits(D);
  offsets.resize(N + 1);
  neighbours.resize(N);
  offsets[0] = 0;
  std::uint64_t up, down;
  bool loop;
  for (unsigned long i = 0; i < N; ++i) {
    offsets[i + 1] = offsets[i] + exits(labels, D, mask, i, up, down, loop, mutual_edges ? 1U : 0U);
    neighbours[i] = up | (down << 32);
  }
  targets.resize(offsets[N]);
  unsigned long* out = targets.data();
  for (unsigned long i = 0; i < N; ++i) {
    if (offsets[i + 1] == offsets[i]) continue;
    up = neighbours[i] & 0xFFFFFFFFULL;
    down = neighbours[i] >> 32;
    loop = (labels[i] & mask) == (labels[i] >> D);
    while (down != 0) {
      unsigned const j = highest_bit(down);
      *out++ = i - (std::uint64_t{1} << j);
      down ^= std::uint64_t{1} << j;
    }
    if (loop) *out++ = i;
    for (; up != 0; up &= up - 1) *out++ = i + (std::uint64_t{1} << lowest_bit(up));
  }
}

void append_annotation_text(std::string& text, unsigned long D, std::uint64_t all,
                            std::uint64_t any, Network const& network) {
  std::uint64_t const mask = low_bits(D);
  std::uint64_t const varying = (all ^ any) & mask;
  if (varying == 0) {
    text += "FP { ";
    for (unsigned long d = 0; d < D; ++d) {
      if (d != 0) text += ", ";
      text += static_cast<char>('0' + ((all >> d) & 1U));
    }
    text += " }";
  } else if (varying == mask) {
    text += "FC";
  } else {
    text += "PC {";
    bool first = true;
    for (std::uint64_t b = varying; b != 0; b &= b - 1) {
      if (!first) text += ", ";
      first = false;
      text += network.name(lowest_bit(b));
    }
    text += "}";
  }
}

DomainGraph::DomainGraph() = default;

DomainGraph::DomainGraph(Parameter const& parameter) : Handle(Unset{}) { assign(parameter); }

void DomainGraph::assign(Parameter const& parameter) {
  Network network = parameter.network();
  unsigned long const D = network.size();
  if (D > kMaxDimension)
    throw std::invalid_argument("DomainGraph: networks of more than 32 nodes are not supported");
  std::vector<unsigned long> const limits = network.domains();

  auto fresh = std::make_shared<DomainGraph_>();
  DomainGraph_& g = *fresh;
  g.parameter_ = parameter;
  g.dimension_ = D;
  g.direction_.reserve(D);
  unsigned long N = 1;
  for (unsigned long d = 0; d < D; ++d) {
    // Every node has one threshold, so every dimension holds two domains.
    if (limits[d] != 2)
      throw std::invalid_argument("DomainGraph: every node must have exactly one threshold");
    g.direction_.push_back(N);
    N *= 2;
  }
  kvl::check_memory(
      N, kBytesPerDomain,
      "DomainGraph of " + std::to_string(D) + " nodes (" + std::to_string(N) + " domains)");
  g.labelling_ = parameter.labelling();
  if (g.labelling_.size() != N)
    throw std::invalid_argument("DomainGraph: the labelling does not cover the domains");

  std::vector<unsigned long> offsets, targets;
  std::vector<std::uint64_t> neighbours;
  transition_lists(g.labelling_.data(), D, offsets, targets, neighbours);
  g.digraph_ = Digraph::adopt(std::move(offsets), std::move(targets), true);
  install(std::move(fresh));
}

std::string DomainGraph::type() const { return "DomainGraph"; }

unsigned long DomainGraph::dimension() const { return body().dimension_; }

Parameter DomainGraph::parameter() const { return body().parameter_; }

Digraph DomainGraph::digraph() const { return body().digraph_; }

std::vector<unsigned long> DomainGraph::coordinates(unsigned long domain) const {
  unsigned long const D = body().dimension_;
  std::vector<unsigned long> result(D);
  for (unsigned long d = 0; d < D; ++d) result[d] = (domain >> d) & 1U;
  return result;
}

void DomainGraph::check_domain(unsigned long domain) const {
  kvl::check_index(domain, num_domains(), "DomainGraph: domain");
}

unsigned long DomainGraph::label(unsigned long domain) const {
  check_domain(domain);
  return body().labelling_[domain];
}

unsigned long DomainGraph::direction(unsigned long source, unsigned long target) const {
  unsigned long const D = body().dimension_;
  if (source == target) return D;
  unsigned long const difference = source > target ? source - target : target - source;
  if ((difference & (difference - 1)) != 0) return 0;
  unsigned const d = lowest_bit(difference);
  return d < D && body().direction_[d] == difference ? d : 0;
}

unsigned long DomainGraph::regulator(unsigned long source, unsigned long target) const {
  check_domain(source);
  check_domain(target);
  if (source == target) return body().dimension_;
  unsigned long const d = direction(source, target);
  unsigned long const lower = source < target ? source : target;
  return body().parameter_.regulator(d, (lower >> d) & 1U);
}

unsigned long DomainGraph::label(unsigned long source, unsigned long target) const {
  unsigned long const c = regulator(source, target);
  if (source == target) return 0;
  unsigned long const D = body().dimension_;
  unsigned long const d = direction(source, target);
  if (c == d || c >= D) return 0;
  bool const activating = body().parameter_.network().interaction(d, c);
  bool const upward = source < target;
  return activating == upward ? std::uint64_t{1} << (D + c) : std::uint64_t{1} << c;
}

Annotation DomainGraph::annotate(Component const& vertices) const {
  unsigned long const D = body().dimension_;
  // Every coordinate is 0 or 1: the minimum of a dimension over the set is
  // the AND of the numbers' bits, the maximum their OR.
  std::uint64_t all = ~std::uint64_t{0};
  std::uint64_t any = 0;
  for (unsigned long v : vertices) {
    all &= v;
    any |= v;
  }
  std::string text;
  if (vertices.begin() == vertices.end()) {
    text = D == 0 ? "FP {  }" : "FC";
  } else {
    if (any >= num_domains())
      throw std::out_of_range("DomainGraph: annotate needs domains below " +
                              std::to_string(num_domains()));
    append_annotation_text(text, D, all, any, body().parameter_.network());
  }
  Annotation result;
  result.append(text);
  return result;
}

std::string DomainGraph::graphviz() const { return body().digraph_.graphviz(); }
