// Module-wide hardening of compiled classes (see module/binding.h): instances
// made without __init__ are refused, and pickling goes through __reduce_ex__
// under every protocol.  Also compiled into kavel._batch, whose classes are
// hardened the same way.
#include <array>
#include <string>
#include <utility>

#include "module/binding.h"

namespace {

// pybind11 asks a class's allocation hook for memory when it meets an
// instance without a library object; a guarded class's hook refuses with an
// error that names the class.  The hook receives only a size, so each guarded
// class gets its own function from a fixed table, which reads the class name
// from the slot of the same number.
constexpr std::size_t kMaxGuardedClasses = 128;
std::array<std::string, kMaxGuardedClasses> guarded_names;
std::size_t guarded_count = 0;

[[noreturn]] void refuse(std::string const& name) {
  throw py::value_error(name +
                        " object is not initialised (it was made without __init__, or its "
                        "__init__ or __setstate__ failed)");
}

template <std::size_t I>
void* refuse_uninitialised(std::size_t) {
  refuse(guarded_names[I]);
}

// Beyond the table: the same refusal without the class name.
void* refuse_unnamed(std::size_t) { refuse("library"); }

template <std::size_t... I>
constexpr std::array<void* (*)(std::size_t), sizeof...(I)> refusal_table(
    std::index_sequence<I...>) {
  return {&refuse_uninitialised<I>...};
}

constexpr auto kRefusals = refusal_table(std::make_index_sequence<kMaxGuardedClasses>());

}  // namespace

void guard_uninitialised(py::handle type) {
  if (!PyType_Check(type.ptr())) return;
  py::detail::type_info* info =
      py::detail::get_type_info(reinterpret_cast<PyTypeObject*>(type.ptr()));
  if (info == nullptr) return;
  for (std::size_t i = 0; i < guarded_count; ++i)
    if (info->operator_new == kRefusals[i]) return;
  if (info->operator_new == &refuse_unnamed) return;
  if (guarded_count == kMaxGuardedClasses) {
    info->operator_new = &refuse_unnamed;
    return;
  }
  guarded_names[guarded_count] = py::str(type.attr("__name__"));
  info->operator_new = kRefusals[guarded_count++];
}

void guard_module_classes(py::module_ const& m) {
  for (auto item : m.attr("__dict__").cast<py::dict>()) guard_uninitialised(item.second);
}

void define_pickle_protocols(py::module_ const& m) {
  // Every protocol goes through __reduce_ex__: protocols 0 and 1 would
  // otherwise make the instance with object.__new__, which cannot make an
  // instance of a compiled class and ends the interpreter.  A class with a
  // state pickles as (copyreg.__newobj__, (class,), state), which every
  // protocol can write; the others refuse as Python does for protocol 2.
  py::object const newobj = py::module_::import("copyreg").attr("__newobj__");
  for (auto item : m.attr("__dict__").cast<py::dict>()) {
    py::handle const type = item.second;
    if (!PyType_Check(type.ptr()) ||
        py::detail::get_type_info(reinterpret_cast<PyTypeObject*>(type.ptr())) == nullptr)
      continue;
    bool const picklable = type.attr("__dict__").contains("__getstate__");
    std::string const name = py::str(type.attr("__name__"));
    type.attr("__reduce_ex__") = py::cpp_function(
        [newobj, picklable, name](py::handle self, py::handle) -> py::object {
          if (!picklable) throw py::type_error("cannot pickle '" + name + "' object");
          py::handle const cls = reinterpret_cast<PyObject*>(Py_TYPE(self.ptr()));
          return py::make_tuple(newobj, py::make_tuple(cls), self.attr("__getstate__")());
        },
        py::is_method(type), py::name("__reduce_ex__"), py::arg("protocol"),
        "Pickling for every protocol (through __getstate__); TypeError for a class without a "
        "state.");
  }
}
