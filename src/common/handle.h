// Handle/body helper.
//
// Most library classes are handles: a class X holds one shared pointer to its
// body X_, where all data lives.  Copying a handle shares the body; builders
// (constructors, assign, parse where documented) install a fresh body in the
// one handle, and in-place editors change the shared body so that every handle
// sharing it sees the change.
#pragma once

#include <memory>
#include <utility>

template <class Body>
class Handle {
 public:
  using body_type = Body;

  // The address of the body; equal for two handles exactly when they share it.
  Body const* body_address() const { return data_.get(); }
  std::shared_ptr<Body> const& body_ptr() const { return data_; }

 protected:
  Handle() : data_(std::make_shared<Body>()) {}
  // No body yet: for constructors that install one before they return (or
  // throw), so that no default body is built only to be replaced.
  struct Unset {};
  explicit Handle(Unset) {}
  explicit Handle(std::shared_ptr<Body> body) : data_(std::move(body)) {}

  // Installs a fresh, default-constructed body in this handle and returns it.
  Body& renew() {
    data_ = std::make_shared<Body>();
    return *data_;
  }
  // Installs a given body in this handle.
  void install(std::shared_ptr<Body> body) { data_ = std::move(body); }

  Body& body() { return *data_; }
  Body const& body() const { return *data_; }

  std::shared_ptr<Body> data_;
};
