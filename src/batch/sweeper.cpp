#include "batch/sweeper.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "dynamics/domain_graph.h"
#include "graph/annotation.h"

namespace {

// The logic resources are read from the sweeper's own directory.
ParameterGraph read_graph(std::string const& network_spec, std::string const& logic_path) {
  return ParameterGraph(Network(network_spec), logic_path);
}

}  // namespace

Sweeper::Sweeper(std::string const& network_spec, std::string const& logic_path)
    : graph_(read_graph(network_spec, logic_path)),
      network_(graph_.network()),
      dimension_(network_.size()) {
  if (dimension_ > 32)
    throw std::invalid_argument("Sweeper: networks of more than 32 nodes are not supported");
  for (unsigned long limit : network_.domains())
    if (limit != 2)
      throw std::invalid_argument("Sweeper: every node must have exactly one threshold");
}

unsigned long Sweeper::size() const { return graph_.size(); }

void Sweeper::run(unsigned long start, unsigned long stop, std::vector<std::uint32_t>& ids,
                  std::vector<Found>& found) {
  if (start > stop)
    throw std::invalid_argument("Sweeper: start " + std::to_string(start) + " is past stop " +
                                std::to_string(stop));
  if (stop > graph_.size())
    throw std::out_of_range("Sweeper: stop " + std::to_string(stop) +
                            " is past the number of parameters " + std::to_string(graph_.size()));
  std::lock_guard<std::mutex> lock(mutex_);
  ids.resize(stop - start);
  found.clear();
  for (unsigned long i = start; i < stop; ++i) {
    compute(i);
    text_.clear();
    append_morse_graphviz(
        text_, morse_.size(), [&](std::string& out, std::size_t k) { out += notes_[order_[k]]; },
        [&](std::size_t j) -> std::vector<unsigned long> const& { return children(j); });
    std::string digest = sha256_hex(text_);
    auto const at = known_.find(digest);
    if (at != known_.end()) {
      ids[i - start] = at->second;
      continue;
    }
    if (known_.size() > std::numeric_limits<std::uint32_t>::max())
      throw std::length_error("Sweeper: more Morse graphs than 32-bit ids");
    auto const id = static_cast<std::uint32_t>(known_.size());
    known_.emplace(digest, id);
    ids[i - start] = id;
    Found entry{id, {}, std::move(digest)};
    append_morse_json(
        entry.json, morse_.size(),
        [&](std::size_t j) -> std::vector<unsigned long> const& { return children(j); },
        [&](std::string& out, std::size_t k) {
          std::string const& note = notes_[order_[k]];
          append_json_strings(out, &note, &note + 1);
        });
    found.push_back(std::move(entry));
  }
}

// The Morse sets of the components: their order, annotations and the keys of
// the canonical numbering.
template <class Index>
void Sweeper::morse_sets(StrongComponentWork<Index> const& components) {
  morse_.clear();
  for (std::size_t c = 0; c < components.recurrent.size(); ++c)
    if (components.recurrent[c]) morse_.push_back(c);
  morse_order({offsets_.data(), targets_.data()},
              {components.vertices, components.starts, components.which}, morse_, rows_,
              order_work_);
  std::size_t const n = morse_.size();
  if (notes_.size() < n) notes_.resize(n);
  for (std::size_t k = 0; k < n; ++k) {
    std::uint64_t all = ~std::uint64_t{0}, any = 0;
    for (unsigned long p = components.starts[morse_[k]]; p < components.starts[morse_[k] + 1]; ++p) {
      all &= components.vertices[p];
      any |= components.vertices[p];
    }
    notes_[k].clear();
    append_annotation_text(notes_[k], dimension_, all, any, network_);
  }
}

void Sweeper::compute(unsigned long index) {
  labels_ = graph_.parameter(index).labelling();
  transition_lists(labels_.data(), dimension_, offsets_, targets_, neighbours_);
  std::size_t const N = labels_.size();
  if (N < (std::size_t(1) << 31) - 2) {
    strong_components(N, offsets_.data(), targets_.data(), components32_);
    morse_sets(components32_);
  } else {
    strong_components(N, offsets_.data(), targets_.data(), components64_);
    morse_sets(components64_);
  }
  std::size_t const n = morse_.size();

  // The decomposition's order and the counts the canonical numbering compares.
  cover_ranks(rows_, first_, covers_, reached_);
  rank_counts(rows_, descendants_, ancestors_);
  parents_.assign(n, 0);
  for (unsigned long s : covers_) ++parents_[s];
  keys_.resize(n);
  for (std::size_t k = 0; k < n; ++k)
    keys_[k] = {static_cast<std::int32_t>(parents_[k]), static_cast<std::int32_t>(ancestors_[k]),
                static_cast<std::int32_t>(descendants_[k]),
                static_cast<std::int32_t>(first_[k + 1] - first_[k])};
  canonical_order(
      n, keys_, [&](unsigned long x, unsigned long y) { return rows_.test(x, y); },
      [&](unsigned long x, unsigned long y) { return notes_[x].compare(notes_[y]); }, order_,
      buffer_);
  permutation_.resize(n);
  for (std::size_t j = 0; j < n; ++j) permutation_[order_[j]] = j;

}

// Morse set j of the canonical numbering is order_[j]; its children are
// those of order_[j], renumbered and sorted.
std::vector<unsigned long> const& Sweeper::children(std::size_t j) {
  unsigned long const k = order_[j];
  children_.clear();
  for (unsigned long i = first_[k]; i < first_[k + 1]; ++i)
    children_.push_back(permutation_[covers_[i]]);
  std::sort(children_.begin(), children_.end());
  return children_;
}
