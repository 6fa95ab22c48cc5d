// TypedObject: names the concrete class of a graph object at run time.
#pragma once

#include <string>

class TypedObject {
 public:
  virtual ~TypedObject() = default;
  virtual std::string type() const = 0;
};
