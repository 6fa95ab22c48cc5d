// Registration of the common object model.
#include <array>
#include <cstring>
#include <exception>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>

#include "common/typed_object.h"
#include "module/registration.h"

void register_TypedObject(py::module_& m) {
  py::class_<TypedObject, std::shared_ptr<TypedObject>>(m, "TypedObject")
      .def("type", &TypedObject::type,
           "The name of the object's concrete class, e.g. \"DomainGraph\".");
}

namespace {

// Sets a Python exception from a library message.  Messages may carry bytes
// of user text that are not UTF-8 (a resource line, a file's token); those
// are shown as backslash escapes instead of failing to decode.
void set_error(PyObject* type, char const* what) {
  PyObject* text =
      PyUnicode_DecodeUTF8(what, static_cast<Py_ssize_t>(std::strlen(what)), "backslashreplace");
  if (text == nullptr) return;  // the decoding error is already set
  PyErr_SetObject(type, text);
  Py_DECREF(text);
}

}  // namespace

void register_exception_translation() {
  // Library failures become Python exceptions by one fixed table.  pybind11's
  // own exceptions and pending Python errors go on to its standard handling.
  py::register_exception_translator([](std::exception_ptr p) {
    if (!p) return;
    try {
      std::rethrow_exception(p);
    } catch (py::builtin_exception const&) {
      throw;
    } catch (py::error_already_set const&) {
      throw;
    } catch (std::out_of_range const& e) {
      set_error(PyExc_IndexError, e.what());
    } catch (std::invalid_argument const& e) {
      set_error(PyExc_ValueError, e.what());
    } catch (std::domain_error const& e) {
      set_error(PyExc_ValueError, e.what());
    } catch (std::length_error const& e) {
      set_error(PyExc_ValueError, e.what());
    } catch (std::range_error const& e) {
      set_error(PyExc_ValueError, e.what());
    } catch (std::overflow_error const& e) {
      set_error(PyExc_OverflowError, e.what());
    } catch (std::bad_alloc const& e) {
      // The library's own refusals say what was asked for.
      set_error(PyExc_MemoryError, e.what());
    } catch (std::runtime_error const& e) {
      set_error(PyExc_RuntimeError, e.what());
    }
    // Anything else goes on to the standard translation.
  });
}
