#include "graph/poset.h"

#include "common/checks.h"

using kvl::check_index;

Poset::Poset() = default;

Poset::Poset(Digraph const& graph) { assign(graph); }

Poset::Poset(std::vector<std::vector<unsigned long>> const& adjacencies) {
  assign(Digraph(adjacencies));
}

void Poset::assign(Digraph const& graph) {
  Digraph closure = graph.transitive_closure();
  Poset_& b = renew();
  b.descendants_ = std::move(closure);
  b.children_ = b.descendants_.transitive_reduction();
  b.ancestors_ = b.descendants_.transpose();
  b.parents_ = b.children_.transpose();
  fill_sets();
}

void Poset::fill_sets() {
  Poset_& b = body();
  b.descendant_sets_.assign(b.children_.size(), {});
  for (unsigned long a = 0; a < b.descendant_sets_.size(); ++a) {
    auto const& list = b.descendants_.lists()[a];
    b.descendant_sets_[a].insert(list.begin(), list.end());
  }
}

unsigned long Poset::size() const { return body().children_.size(); }

std::vector<unsigned long> const& Poset::parents(unsigned long v) const {
  return body().parents_.adjacencies(v);
}

std::vector<unsigned long> const& Poset::children(unsigned long v) const {
  return body().children_.adjacencies(v);
}

std::vector<unsigned long> const& Poset::ancestors(unsigned long v) const {
  return body().ancestors_.adjacencies(v);
}

std::vector<unsigned long> const& Poset::descendants(unsigned long v) const {
  return body().descendants_.adjacencies(v);
}

std::set<unsigned long> Poset::maximal(std::set<unsigned long> const& members) const {
  unsigned long const n = size();
  for (unsigned long x : members) check_index(x, n, "element");
  std::set<unsigned long> result;
  auto const& sets = body().descendant_sets_;
  for (unsigned long x : members) {
    bool dominated = false;
    for (unsigned long y : members)
      if (sets[x].count(y)) {
        dominated = true;
        break;
      }
    if (!dominated) result.insert(x);
  }
  return result;
}

bool Poset::compare(unsigned long a, unsigned long b) const {
  check_index(a, size(), "element");
  check_index(b, size(), "element");
  return body().descendant_sets_[a].count(b) > 0;
}

Poset Poset::permute(std::vector<unsigned long> const& permutation) const {
  Poset_ const& old = body();
  Poset result;
  Poset_& b = result.body();
  b.descendants_ = old.descendants_.permute(permutation);
  b.children_ = old.children_.permute(permutation);
  b.ancestors_ = old.ancestors_.permute(permutation);
  b.parents_ = old.parents_.permute(permutation);
  result.fill_sets();
  return result;
}

std::string Poset::stringify() const { return body().children_.stringify(); }

Poset& Poset::parse(std::string const& text) {
  Digraph graph;
  graph.parse(text);
  assign(graph);
  return *this;
}

std::string Poset::graphviz() const { return body().children_.graphviz(); }
