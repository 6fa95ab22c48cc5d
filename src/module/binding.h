// Shared helpers of the binding layer.
#pragma once

#include <stdexcept>
#include <string>

#include <pybind11/functional.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

namespace py = pybind11;

// Checks the arity of a pickled state tuple.
inline void check_state(py::tuple const& state, std::size_t arity, char const* class_name) {
  if (state.size() != arity)
    throw std::runtime_error(std::string("Unpickling ") + class_name + " object: Invalid state!");
}

// Raises IndexError unless index < size.
inline void check_index(unsigned long index, unsigned long size, char const* what) {
  if (index >= size)
    throw std::out_of_range(std::string(what) + " " + std::to_string(index) +
                            " is out of range (size " + std::to_string(size) + ")");
}
