#include "graph/morse_graph.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <numeric>
#include <stdexcept>
#include <utility>

#include <openssl/evp.h>

#include "common/json.h"
#include "dynamics/domain_graph.h"
#include "graph/digraph.h"
#include "graph/morse_decomposition.h"

namespace {

char const* const kMismatch = "MorseGraph: the annotations do not match the Morse sets";
char const* const kUnsupported = "MorseGraph: Unsupported argument type";

// The keys must be exactly 0 .. n-1.
void check_annotations(unsigned long n, MorseGraph::AnnotationMap const& annotations) {
  if (annotations.size() != n) throw std::invalid_argument(kMismatch);
  for (auto const& entry : annotations)
    if (entry.first >= n) throw std::invalid_argument(kMismatch);
}

// The graph that can annotate Morse sets, if the type name admits one.
DomainGraph const& annotating_graph(TypedObject const& graph) {
  std::string const name = graph.type();
  DomainGraph const* domain_graph = nullptr;
  if (name == "DomainGraph" || name == "WallGraph")
    domain_graph = dynamic_cast<DomainGraph const*>(&graph);
  if (domain_graph == nullptr) throw std::invalid_argument(kUnsupported);
  return *domain_graph;
}

// A sort that never leaves the list, whatever the comparator answers: a
// stable merge sort with insertion sort on short runs.  For a strict weak
// ordering it gives the same result as any correct sort.
template <class Less>
void insertion_sort(unsigned long* a, std::size_t n, Less const& less) {
  for (std::size_t i = 1; i < n; ++i) {
    unsigned long const x = a[i];
    std::size_t j = i;
    for (; j > 0 && less(x, a[j - 1]); --j) a[j] = a[j - 1];
    a[j] = x;
  }
}

template <class Less>
void merge_sort(unsigned long* a, unsigned long* buffer, std::size_t n, Less const& less) {
  if (n <= 16) {
    insertion_sort(a, n, less);
    return;
  }
  std::size_t const half = n / 2;
  merge_sort(a, buffer, half, less);
  merge_sort(a + half, buffer, n - half, less);
  std::size_t i = 0, j = half, k = 0;
  while (i < half && j < n) buffer[k++] = less(a[j], a[i]) ? a[j++] : a[i++];
  while (i < half) buffer[k++] = a[i++];
  while (j < n) buffer[k++] = a[j++];
  std::copy(buffer, buffer + n, a);
}

// Renumbers the Morse sets canonically: sorts them by reachability, then by
// the numbers of parents, ancestors, descendants and children, then by their
// annotation strings, then by their old number.
void canonicalize(MorseGraph_& g) {
  Poset const& poset = g.poset_;
  unsigned long const n = poset.size();
  check_annotations(n, g.annotation_map_);

  struct Key {
    std::int32_t parents, ancestors, descendants, children;
    Annotation const* annotation;
  };
  std::vector<Key> keys(n);
  for (unsigned long v = 0; v < n; ++v)
    keys[v] = {static_cast<std::int32_t>(poset.parents(v).size()),
               static_cast<std::int32_t>(poset.num_ancestors(v)),
               static_cast<std::int32_t>(poset.num_descendants(v)),
               static_cast<std::int32_t>(poset.children(v).size()), &g.annotation_map_.at(v)};

  auto const less = [&](unsigned long x, unsigned long y) {
    if (x == y) return false;
    if (poset.less(x, y)) return true;
    if (poset.less(y, x)) return false;
    Key const& a = keys[x];
    Key const& b = keys[y];
    if (a.parents != b.parents) return a.parents < b.parents;
    if (a.ancestors != b.ancestors) return a.ancestors < b.ancestors;
    if (a.descendants != b.descendants) return a.descendants < b.descendants;
    if (a.children != b.children) return a.children < b.children;
    Annotation const& p = *a.annotation;
    Annotation const& q = *b.annotation;
    if (p.size() != q.size()) return p.size() < q.size();
    auto pi = p.begin();
    for (auto qi = q.begin(); pi != p.end(); ++pi, ++qi)
      if (*pi != *qi) return *pi < *qi;
    return x < y;
  };

  std::vector<unsigned long> order(n);
  std::iota(order.begin(), order.end(), 0UL);
  std::vector<unsigned long> buffer(n);
  merge_sort(order.data(), buffer.data(), n, less);

  std::vector<unsigned long> permutation(n);
  for (unsigned long j = 0; j < n; ++j) permutation[order[j]] = j;
  MorseGraph::AnnotationMap renumbered;
  renumbered.reserve(n);
  for (unsigned long i = 0; i < n; ++i)
    renumbered.emplace(permutation[i], *keys[i].annotation);
  g.poset_ = poset.permute(permutation);
  g.annotation_map_ = std::move(renumbered);
  g.permutation_ = std::move(permutation);
}

}  // namespace

MorseGraph::MorseGraph() = default;

MorseGraph::MorseGraph(TypedObject const& graph) {
  std::string const name = graph.type();
  if (name == "MorseDecomposition")
    throw std::invalid_argument("MorseGraph: Constructor requires either a DomainGraph or WallGraph");
  DomainGraph const& domain_graph = annotating_graph(graph);
  assign(graph, MorseDecomposition(domain_graph.digraph()));
}

MorseGraph::MorseGraph(TypedObject const& a, TypedObject const& b) { assign(a, b); }

MorseGraph::MorseGraph(Poset const& poset, AnnotationMap const& annotations) {
  auto fresh = std::make_shared<MorseGraph_>();
  fresh->poset_ = poset;
  fresh->annotation_map_ = annotations;
  canonicalize(*fresh);
  install(std::move(fresh));
}

void MorseGraph::assign(TypedObject const& a, TypedObject const& b) {
  auto const* decomposition = dynamic_cast<MorseDecomposition const*>(&a);
  TypedObject const* graph = &b;
  if (decomposition == nullptr) {
    decomposition = dynamic_cast<MorseDecomposition const*>(&b);
    graph = &a;
  }
  if (decomposition == nullptr)
    throw std::invalid_argument("MorseGraph: A MorseDecomposition argument is required");
  DomainGraph const& domain_graph = annotating_graph(*graph);

  auto fresh = std::make_shared<MorseGraph_>();
  fresh->poset_ = decomposition->poset();
  unsigned long const n = fresh->poset_.size();
  ComponentContainer const morse_sets = decomposition->recurrent();
  if (morse_sets.size() != n) throw std::invalid_argument(kMismatch);
  fresh->annotation_map_.reserve(n);
  auto position = morse_sets.begin();
  for (unsigned long k = 0; k < n; ++k, ++position)
    fresh->annotation_map_.emplace(k, domain_graph.annotate(*position));
  canonicalize(*fresh);
  install(std::move(fresh));
}

Poset MorseGraph::poset() const { return body().poset_; }

Annotation const& MorseGraph::annotation_ref(unsigned long k) const {
  auto const found = body().annotation_map_.find(k);
  if (found == body().annotation_map_.end())
    throw std::out_of_range("MorseGraph: Morse set " + std::to_string(k) +
                            " is out of range (size " + std::to_string(body().poset_.size()) +
                            ")");
  return found->second;
}

Annotation MorseGraph::annotation(unsigned long k) const { return annotation_ref(k); }

std::vector<unsigned long> const& MorseGraph::permutation() const { return body().permutation_; }

std::string MorseGraph::SHA256() const {
  std::string const text = graphviz();
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr) != 1)
    throw std::runtime_error("MorseGraph: the SHA-256 digest could not be computed");
  static char const hex[] = "0123456789ABCDEF";
  std::string result(2 * length, '0');
  for (unsigned int i = 0; i < length; ++i) {
    result[2 * i] = hex[digest[i] >> 4];
    result[2 * i + 1] = hex[digest[i] & 15];
  }
  return result;
}

std::string MorseGraph::stringify() const {
  unsigned long const n = body().poset_.size();
  std::string text = "{\"poset\":" + body().poset_.stringify() + ",\"annotations\":[";
  for (unsigned long k = 0; k < n; ++k) {
    if (k != 0) text += ',';
    text += annotation_ref(k).stringify();
  }
  text += "]}";
  return text;
}

std::string MorseGraph::graphviz() const {
  Poset const& poset = body().poset_;
  unsigned long const n = poset.size();
  std::string text = "digraph {\n";
  for (unsigned long k = 0; k < n; ++k) {
    text += std::to_string(k);
    text += "[label=\"";
    bool first = true;
    for (std::string const& line : annotation_ref(k)) {
      if (!first) text += ", ";
      first = false;
      text += line;
    }
    text += "\"];\n";
  }
  for (unsigned long j = 0; j < n; ++j) {
    for (unsigned long a : poset.children(j)) {
      text += std::to_string(j);
      text += " -> ";
      text += std::to_string(a);
      text += ";\n";
    }
  }
  text += "}\n";
  return text;
}

MorseGraph& MorseGraph::parse(std::string const& text) {
  namespace json = kvl::json;
  json::value const document = json::parse(text);
  Digraph cover;
  cover.parse(json::dump(json::member(document, "poset")));
  Poset poset(cover);
  json::value const& notes = json::member(document, "annotations");
  std::size_t const m = json::element_count(notes);
  AnnotationMap annotations;
  annotations.reserve(m);
  for (std::size_t i = 0; i < m; ++i) {
    Annotation annotation;
    annotation.parse(json::dump(json::at(notes, i)));
    annotations.emplace(i, annotation);
  }
  check_annotations(poset.size(), annotations);
  body().poset_ = std::move(poset);
  body().annotation_map_ = std::move(annotations);
  return *this;
}
