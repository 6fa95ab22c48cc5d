// ComputeSingleGeneQuery: the parameter space of a network seen through one
// gene.
//
// A parameter index splits into the gene's own logic index (the gene
// parameter) and the index of everything else (the reduced parameter).  For a
// fixed reduced parameter the gene's logic codes form a graph, ordered by
// their sets of true points: code i leads to code j when j covers i (i's true
// points are a proper subset of j's and no listed code lies strictly between).
// The query returns that graph, closed by one final vertex, as an NFA whose
// edges carry a one-character label chosen by a labelling function of the
// full parameter index.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "automata/nfa.h"
#include "network/network.h"
#include "parameter/parameter_graph.h"

class ComputeSingleGeneQuery {
 public:
  using Labeller = std::function<char(unsigned long)>;

  // Builds the parameter graph of the network (reading the logic resources)
  // and the code graph of the gene.  An unknown gene name, a gene without
  // codes, or codes of which code 0 is not the least or code k-1 not the
  // greatest throw std::invalid_argument.
  ComputeSingleGeneQuery(Network const& network, std::string const& gene, Labeller labeller);

  // The labelled code graph of a reduced parameter.
  NFA operator()(unsigned long reduced) const;

  unsigned long full_parameter_index(unsigned long reduced, unsigned long gene_parameter) const;
  std::pair<unsigned long, unsigned long> reduced_parameter_index(unsigned long full) const;
  unsigned long number_of_gene_parameters() const;
  unsigned long number_of_reduced_parameters() const;

  // The edges of the code graph, ordered by source code, then target code
  // (the closing edge last).
  std::vector<std::pair<unsigned long, unsigned long>> const& edges() const { return edges_; }

 private:
  Network network_;
  ParameterGraph parameter_graph_;
  unsigned long dimension_ = 0;
  std::string gene_;
  unsigned long gene_index_ = 0;
  unsigned long gene_parameter_count_ = 0;
  unsigned long reduced_parameter_count_ = 0;
  std::vector<unsigned long> radix_;
  std::vector<unsigned long> place_values_;
  std::vector<std::string> gene_codes_;
  std::vector<unsigned long> vertices_;
  std::vector<std::pair<unsigned long, unsigned long>> edges_;
  Labeller labeller_;
};

// The covering pairs (i, j) among sets given as bit masks: set i is a proper
// subset of set j and no set of the list lies strictly between them.  Ordered
// by i, then j.
std::vector<std::pair<unsigned long, unsigned long>> covering_pairs(
    std::vector<unsigned long> const& sets);
