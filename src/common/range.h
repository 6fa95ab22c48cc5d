// Range: a pair of positions.  fun_iterator: a position that computes its
// element from an index.
//
// Both may carry a share of the storage they point into ("keep"), so that a
// value handed to Python stays valid after every handle on that storage is gone.
// Storage-internal ranges carry no share (which would make a cycle).
#pragma once

#include <cstddef>
#include <functional>
#include <iterator>
#include <memory>
#include <utility>

using KeepAlive = std::shared_ptr<void const>;

template <class Iterator>
class Range {
 public:
  using iterator = Iterator;
  Range() : begin_(), end_() {}
  Range(Iterator b, Iterator e, KeepAlive keep = nullptr)
      : begin_(std::move(b)), end_(std::move(e)), keep_(std::move(keep)) {}

  Iterator begin() const { return begin_; }
  Iterator end() const { return end_; }
  std::size_t size() const { return static_cast<std::size_t>(std::distance(begin_, end_)); }
  KeepAlive const& keep() const { return keep_; }
  void set_keep(KeepAlive keep) { keep_ = std::move(keep); }

 private:
  Iterator begin_;
  Iterator end_;
  KeepAlive keep_;
};

template <class Value>
class fun_iterator {
 public:
  using iterator_category = std::random_access_iterator_tag;
  using value_type = Value;
  using difference_type = long;
  using pointer = Value const*;
  using reference = Value;

  fun_iterator() : owner_(nullptr), index_(0) {}
  // owner identifies the storage the function reads (for equality).
  fun_iterator(std::function<Value(long)> f, void const* owner, long index,
               KeepAlive keep = nullptr)
      : f_(std::move(f)), owner_(owner), index_(index), keep_(std::move(keep)) {}

  Value operator*() const { return f_(index_); }
  fun_iterator& operator++() {
    ++index_;
    return *this;
  }
  fun_iterator operator++(int) {
    fun_iterator old(*this);
    ++index_;
    return old;
  }
  fun_iterator& operator+=(long k) {
    index_ += k;
    return *this;
  }
  fun_iterator operator+(long k) const {
    fun_iterator r(*this);
    r.index_ += k;
    return r;
  }
  Value operator[](long k) const { return f_(index_ + k); }
  long operator-(fun_iterator const& other) const { return index_ - other.index_; }
  bool operator==(fun_iterator const& other) const {
    return owner_ == other.owner_ && index_ == other.index_;
  }
  bool operator!=(fun_iterator const& other) const { return !(*this == other); }

  long index() const { return index_; }
  void const* owner() const { return owner_; }
  KeepAlive const& keep() const { return keep_; }
  fun_iterator with_keep(KeepAlive keep) const {
    fun_iterator r(*this);
    r.keep_ = std::move(keep);
    return r;
  }

 private:
  std::function<Value(long)> f_;
  void const* owner_;
  long index_;
  KeepAlive keep_;
};
