#include "parameter/single_gene_query.h"

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <optional>
#include <stdexcept>

#include "common/checks.h"
#include "network/logic_parameter.h"

namespace {

using Bits = std::vector<std::uint64_t>;

// Up to this many sets the strict upper sets of the covers found are kept
// (k * k / 8 bytes at most); beyond it they are recomputed when needed.
constexpr std::size_t kCachedUpperSets = 16384;

}  // namespace

std::vector<std::pair<unsigned long, unsigned long>> covering_pairs(
    std::vector<unsigned long> const& sets) {
  std::size_t const k = sets.size();
  std::vector<std::pair<unsigned long, unsigned long>> pairs;
  if (k == 0) return pairs;
  // Rank the sets by size, then position: every set of a chain above a set
  // comes later in rank order.
  std::vector<std::size_t> at_rank(k);
  std::iota(at_rank.begin(), at_rank.end(), 0);
  auto size_of = [&](std::size_t i) { return __builtin_popcountl(sets[i]); };
  std::stable_sort(at_rank.begin(), at_rank.end(),
                   [&](std::size_t a, std::size_t b) { return size_of(a) < size_of(b); });
  std::vector<std::size_t> rank_of(k);
  for (std::size_t r = 0; r < k; ++r) rank_of[at_rank[r]] = r;
  // end_of_size[s]: the first rank of a set larger than s elements.
  std::vector<std::size_t> end_of_size(65, 0);
  for (std::size_t r = 0; r < k; ++r) end_of_size[size_of(at_rank[r])] = r + 1;
  for (int s = 1; s <= 64; ++s) end_of_size[s] = std::max(end_of_size[s], end_of_size[s - 1]);

  std::size_t const words = (k + 63) / 64;
  // holding[p]: the ranks of the sets that hold element p.
  std::vector<Bits> holding(64, Bits(words, 0));
  for (std::size_t r = 0; r < k; ++r)
    for (unsigned long rest = sets[at_rank[r]]; rest != 0; rest &= rest - 1)
      holding[__builtin_ctzl(rest)][r / 64] |= std::uint64_t(1) << (r % 64);

  // The ranks of the sets that hold all of set i and are larger than it.
  auto strictly_above = [&](std::size_t i, Bits& out) {
    out.assign(words, ~std::uint64_t(0));
    if (k % 64 != 0) out[words - 1] = (std::uint64_t(1) << (k % 64)) - 1;
    for (unsigned long rest = sets[i]; rest != 0; rest &= rest - 1) {
      Bits const& h = holding[__builtin_ctzl(rest)];
      for (std::size_t w = 0; w < words; ++w) out[w] &= h[w];
    }
    std::size_t const first = end_of_size[size_of(i)];
    for (std::size_t w = 0; w < words && w * 64 < first; ++w) {
      std::size_t const below = std::min<std::size_t>(64, first - w * 64);
      out[w] &= below == 64 ? 0 : ~((std::uint64_t(1) << below) - 1);
    }
  };

  bool const cache = k <= kCachedUpperSets;
  std::vector<std::optional<Bits>> cached(cache ? k : 0);
  Bits candidates, scratch;
  std::vector<unsigned long> covers;
  for (std::size_t i = 0; i < k; ++i) {
    strictly_above(i, candidates);
    covers.clear();
    // The least remaining candidate is a cover: nothing listed lies below it
    // above i.  Removing everything strictly above it leaves the others.
    for (std::size_t w = 0; w < words;) {
      if (candidates[w] == 0) {
        ++w;
        continue;
      }
      std::size_t const r = w * 64 + __builtin_ctzll(candidates[w]);
      std::size_t const j = at_rank[r];
      covers.push_back(j);
      candidates[w] &= candidates[w] - 1;
      Bits const* above;
      if (cache) {
        if (!cached[j]) {
          cached[j].emplace();
          strictly_above(j, *cached[j]);
        }
        above = &*cached[j];
      } else {
        strictly_above(j, scratch);
        above = &scratch;
      }
      for (std::size_t v = w; v < words; ++v) candidates[v] &= ~(*above)[v];
    }
    std::sort(covers.begin(), covers.end());
    for (unsigned long j : covers) pairs.emplace_back(i, j);
  }
  return pairs;
}

ComputeSingleGeneQuery::ComputeSingleGeneQuery(Network const& network, std::string const& gene,
                                               Labeller labeller)
    : network_(network), labeller_(std::move(labeller)) {
  if (!labeller_) throw std::invalid_argument("NewComputeSingleGeneQuery: no labeller given");
  parameter_graph_ = ParameterGraph(network);
  dimension_ = network.size();
  for (unsigned long i = 0; i < dimension_; ++i) radix_.push_back(parameter_graph_.logicsize(i));
  for (unsigned long i = 0; i < dimension_; ++i) radix_.push_back(parameter_graph_.ordersize(i));
  // The place values never exceed the graph's size times the last radix, and
  // the graph's size fits in 64 bits; they are read only below a non-zero size.
  unsigned long place = 1;
  for (unsigned long r : radix_) {
    place_values_.push_back(place);
    place *= r;
  }
  gene_ = gene;
  gene_index_ = network.index(gene);  // std::invalid_argument naming an unknown gene
  gene_parameter_count_ = radix_[gene_index_];
  if (gene_parameter_count_ == 0)
    throw std::invalid_argument("NewComputeSingleGeneQuery: gene " + gene +
                                " has no logic codes in its logic resource");
  reduced_parameter_count_ = parameter_graph_.size() / gene_parameter_count_;
  gene_codes_ = parameter_graph_.factorgraph(gene_index_);

  // The true points of each code: its table of 2^n bits.
  unsigned long const n = network.inputs(gene_index_).size();
  unsigned long const table_mask = n >= 6 ? ~0UL : (1UL << (1UL << n)) - 1;
  std::vector<unsigned long> tables;
  tables.reserve(gene_codes_.size());
  // The table is the code's low 2^n bits: at most 16 digits, read from the right.
  for (std::string const& code : gene_codes_) {
    unsigned long table = 0;
    std::size_t const digits = std::min<std::size_t>(code.size(), 16);
    for (std::size_t i = code.size() - digits; i < code.size(); ++i) {
      int const value = hex_value(code[i]);
      if (value < 0) throw std::invalid_argument("Invalid hex code " + code);
      table = table << 4 | static_cast<unsigned long>(value);
    }
    tables.push_back(table & table_mask);
  }
  unsigned long const k = gene_parameter_count_;
  for (unsigned long j = 0; j < k; ++j) {
    if ((tables[0] & ~tables[j]) != 0)
      throw std::invalid_argument("NewComputeSingleGeneQuery: the first code " + gene_codes_[0] +
                                  " of gene " + gene + " is not below its code " + gene_codes_[j]);
    if ((tables[j] & ~tables[k - 1]) != 0)
      throw std::invalid_argument("NewComputeSingleGeneQuery: the last code " + gene_codes_[k - 1] +
                                  " of gene " + gene + " is not above its code " + gene_codes_[j]);
  }
  vertices_.resize(k);
  std::iota(vertices_.begin(), vertices_.end(), 0UL);
  edges_ = covering_pairs(tables);
  vertices_.push_back(k);
  edges_.emplace_back(k - 1, k);
}

NFA ComputeSingleGeneQuery::operator()(unsigned long reduced) const {
  kvl::check_index(reduced, reduced_parameter_count_, "Reduced parameter");
  NFA nfa;
  for (unsigned long v : vertices_) {
    (void)v;
    unsigned long const added = nfa.add_vertex();
    nfa.add_edge(added, added, ' ');
  }
  for (auto const& [i, j] : edges_) nfa.add_edge(i, j, labeller_(full_parameter_index(reduced, i)));
  nfa.set_initial(0);
  nfa.set_final(vertices_.back());
  return nfa;
}

unsigned long ComputeSingleGeneQuery::full_parameter_index(unsigned long reduced,
                                                           unsigned long gene_parameter) const {
  kvl::check_index(reduced, reduced_parameter_count_, "Reduced parameter");
  kvl::check_index(gene_parameter, gene_parameter_count_, "Gene parameter");
  unsigned long const g = gene_index_;
  return reduced % place_values_[g] + gene_parameter * place_values_[g] +
         reduced / place_values_[g] * place_values_[g + 1];
}

std::pair<unsigned long, unsigned long> ComputeSingleGeneQuery::reduced_parameter_index(
    unsigned long full) const {
  kvl::check_index(full, parameter_graph_.size(), "Parameter index");
  unsigned long const g = gene_index_;
  return {full % place_values_[g] + place_values_[g] * (full / place_values_[g + 1]),
          full / place_values_[g] % radix_[g]};
}

unsigned long ComputeSingleGeneQuery::number_of_gene_parameters() const {
  return gene_parameter_count_;
}

unsigned long ComputeSingleGeneQuery::number_of_reduced_parameters() const {
  return reduced_parameter_count_;
}
