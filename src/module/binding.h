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


// Binds __getstate__ and __setstate__.  `get` maps an X to its state tuple;
// `set` builds a fresh X from a state tuple (checking its arity with
// check_state).  __setstate__ installs the new object both in an instance made
// by __new__ alone (unpickling) and in an instance that is already built, which
// then holds the new object in place of its old one.  A state that is not a
// tuple is refused with TypeError.
template <class X, class Get, class Set>
void def_pickle(py::class_<X, std::shared_ptr<X>>& cls, Get get, Set set) {
  cls.def("__getstate__", get);
  cls.attr("__setstate__") = py::cpp_function(
      [set](py::handle self, py::tuple const& state) {
        if (!py::isinstance<X>(self))
          throw py::type_error("__setstate__ needs an instance of its class");
        X value = set(state);
        auto* inst = reinterpret_cast<py::detail::instance*>(self.ptr());
        auto v_h = inst->get_value_and_holder(py::detail::get_type_info(typeid(X)));
        if (v_h.holder_constructed()) {
          *v_h.template value_ptr<X>() = std::move(value);
        } else {
          v_h.value_ptr() = new X(std::move(value));
          v_h.type->init_instance(inst, nullptr);
        }
      },
      // Named apart: a function named __setstate__ would be treated as a
      // constructor, which ignores instances that are already built.
      py::is_method(cls), py::name("setstate"));
}
