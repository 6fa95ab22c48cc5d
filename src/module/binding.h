// Shared helpers of the binding layer.
#pragma once

#include <pybind11/functional.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <stdexcept>
#include <string>
#include <utility>

namespace py = pybind11;

// Instances without a library object.
//
// Python can make an instance of a class without running its __init__:
// `X.__new__(X)`, a pickle that never calls __setstate__, a __setstate__ that
// failed on a fresh instance.  Such an instance holds no library object, and
// by default the binding layer would hand uninitialised memory to the first
// method called on it.  Guarded classes refuse that instead: any use of the
// instance as an argument or as self raises ValueError "<class> object is not
// initialised (...)" until an __init__ or __setstate__ succeeds on it.
//
// guard_module_classes runs once at import over every class registered in
// the module, so a class added to the registration table is covered without
// further code.  Classes created later (pybind11 makes its iterator classes
// on first use) are guarded by making their instances through
// guarded_iterator in place of py::make_iterator.
void guard_uninitialised(py::handle type);
void guard_module_classes(py::module_ const& m);
// Pickling under every protocol (0 to 5) for the classes with a state, and a
// TypeError for the others, bound once at import over every class.
void define_pickle_protocols(py::module_ const& m);

template <class... Args>
auto guarded_iterator(Args&&... args) {
  auto it = py::make_iterator(std::forward<Args>(args)...);
  guard_uninitialised(py::type::handle_of(it));
  return it;
}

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
// tuple is refused with TypeError; a tuple of the right length whose elements
// do not convert to what the class needs, with the class's "Invalid state!"
// error.  A failed __setstate__ leaves the instance as it was.
template <class X, class Get, class Set>
void def_pickle(py::class_<X, std::shared_ptr<X>>& cls, Get get, Set set) {
  cls.def("__getstate__", get, "The state that pickling keeps.");
  std::string const name = py::str(cls.attr("__name__"));
  cls.attr("__setstate__") = py::cpp_function(
      [set, name](py::handle self, py::tuple const& state) {
        if (!py::isinstance<X>(self))
          throw py::type_error("__setstate__ needs an instance of its class");
        X value = [&] {
          try {
            return set(state);
          } catch (py::cast_error const&) {
            throw std::runtime_error("Unpickling " + name + " object: Invalid state!");
          } catch (py::reference_cast_error const&) {
            throw std::runtime_error("Unpickling " + name + " object: Invalid state!");
          }
        }();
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
      py::is_method(cls), py::name("setstate"), py::arg("state"),
      "Rebuilds the object from a pickled state; RuntimeError for an invalid one.");
}
