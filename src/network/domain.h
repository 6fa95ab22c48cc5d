// Domain: a cursor over the rectangular grid of domains of phase space.
// Dimension 0 varies fastest.
#pragma once

#include <string>
#include <vector>

class Domain {
 public:
  Domain();
  explicit Domain(std::vector<unsigned long> const& limits);

  unsigned long size() const;
  unsigned long index() const;
  void setIndex(unsigned long i);
  unsigned long left(unsigned long d) const;
  unsigned long right(unsigned long d) const;
  bool isMin(unsigned long d) const;
  bool isMax(unsigned long d) const;
  bool isValid() const;
  Domain& preincrement();
  unsigned long operator[](unsigned long d) const;
  std::vector<unsigned long> const& limits() const;
  std::string str() const;

  // The coordinates, in dimension order.
  std::vector<unsigned long>::const_iterator begin() const;
  std::vector<unsigned long>::const_iterator end() const;

 private:
  void check_dimension(unsigned long d) const;

  std::vector<unsigned long> domain_;
  std::vector<unsigned long> limits_;
  std::vector<unsigned long> jump_;
  unsigned long index_ = 0;
  unsigned long size_ = 1;
  unsigned long dimension_ = 0;
};
