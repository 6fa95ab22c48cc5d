/*
 * Reads Python objects into C++ values by checking the type first and the value second, and
 * reports a mismatch as a type_error or value_error built around the caller's `what`. The sequence
 * readers first collect owned items and then hand each one to a single-value reader with a longer
 * `what`, so the message tells which level was wrong. Everything here touches Python objects, so
 * the caller must hold the interpreter lock.
 */
#include "batch/arguments.h"

#include <Python.h>

namespace py = pybind11;

namespace arguments {

namespace {

std::string type_name(py::handle value) {
  return std::string(py::str(py::type::of(value).attr("__name__")));
}

}  // namespace

std::uint64_t whole(py::handle value, std::string const& what, std::uint64_t most) {
  // bool is a subclass of int and would pass PyIndex_Check, so True is turned away here instead of
  // being read as 1.
  if (PyBool_Check(value.ptr()) || !PyIndex_Check(value.ptr()))
    throw py::type_error(what + " is a whole number, not " + type_name(value));
  // PyNumber_Index returns a new reference, which the steal takes over. It is null when __index__
  // raised, and that Python exception is passed on as it is.
  py::int_ const number = py::reinterpret_steal<py::int_>(PyNumber_Index(value.ptr()));
  if (!number) throw py::error_already_set();
  unsigned long long const v = PyLong_AsUnsignedLongLong(number.ptr());
  // All ones is both the error value and the valid number 2**64 - 1, so only PyErr_Occurred tells
  // them apart. Negative numbers and those beyond 64 bits fail here; their pending exception is
  // cleared to make way for the value_error.
  bool const failed = v == static_cast<unsigned long long>(-1) && PyErr_Occurred();
  if (failed) PyErr_Clear();
  if (failed || v > most) {
    // Only numbers of at most 128 bits are spelled out, so the message stays short: 2**128 has 129
    // bits and becomes "one that large".
    bool const small = py::int_(number.attr("bit_length")()).cast<long>() <= 128;
    std::string const bound = most == std::numeric_limits<std::uint64_t>::max()
                                  ? std::string("2**64 - 1")
                                  : std::to_string(most);
    throw py::value_error(what + " is a whole number from 0 to " + bound + ", not " +
                          (small ? std::string(py::str(number)) : std::string("one that large")));
  }
  return static_cast<std::uint64_t>(v);
}

bool flag(py::handle value, std::string const& what) {
  if (!PyBool_Check(value.ptr()))
    throw py::type_error(what + " is True or False, not " + type_name(value));
  return value.ptr() == Py_True;
}

std::string text(py::handle value, std::string const& what) {
  if (!PyUnicode_Check(value.ptr()))
    throw py::type_error(what + " is a str, not " + type_name(value));
  Py_ssize_t size = 0;
  char const* data = PyUnicode_AsUTF8AndSize(value.ptr(), &size);
  if (data == nullptr) {
    PyErr_Clear();
    throw py::value_error(what + " holds a character that is not UTF-8 (a lone surrogate)");
  }
  // The buffer belongs to the str object, so it is copied; passing the size keeps embedded NUL
  // characters.
  return std::string(data, static_cast<std::size_t>(size));
}

std::string byte_string(py::handle value, std::string const& what) {
  if (!PyBytes_Check(value.ptr()))
    throw py::type_error(what + " is bytes, not " + type_name(value));
  return std::string(PyBytes_AS_STRING(value.ptr()),
                     static_cast<std::size_t>(PyBytes_GET_SIZE(value.ptr())));
}

std::vector<std::uint64_t> uint64_words(py::handle value, std::string const& what) {
  std::string const data = byte_string(value, what);
  if (data.size() % 8 != 0)
    throw py::value_error(what + " are little-endian uint64 bytes: " + std::to_string(data.size()) +
                          " bytes is no multiple of 8");
  std::vector<std::uint64_t> words(data.size() / 8);
  for (std::size_t i = 0; i < words.size(); ++i) {
    std::uint64_t word = 0;
    // Goes from the highest byte down, whatever the host's byte order: the bytes 01 02 followed by
    // six zeros give 0x0201 = 513.
    for (int b = 7; b >= 0; --b) word = (word << 8) | static_cast<unsigned char>(data[8 * i + b]);
    words[i] = word;
  }
  return words;
}

std::vector<py::object> items(py::handle value, std::string const& what) {
  // str and bytes are sequences too; without these tests "ab" would be split into "a" and "b".
  if (!PySequence_Check(value.ptr()) || PyUnicode_Check(value.ptr()) || PyBytes_Check(value.ptr()))
    throw py::type_error(what + " is a sequence, not " + type_name(value));
  std::vector<py::object> found;
  for (py::handle item : py::reinterpret_borrow<py::sequence>(value))
    found.push_back(py::reinterpret_borrow<py::object>(item));
  return found;
}

std::vector<std::uint64_t> wholes(py::handle value, std::string const& what, std::uint64_t most) {
  std::vector<std::uint64_t> numbers;
  for (py::object const& item : items(value, what))
    numbers.push_back(whole(item, "each of " + what, most));
  return numbers;
}

std::optional<std::vector<std::vector<std::string>>> logic_codes(py::handle value,
                                                                 std::string const& what) {
  // None gives nullopt, which stays distinct from an empty sequence, whose result is an empty
  // list.
  if (value.is_none()) return std::nullopt;
  std::vector<std::vector<std::string>> codes;
  for (py::object const& node : items(value, what)) {
    codes.emplace_back();
    for (py::object const& code : items(node, "a node's " + what))
      codes.back().push_back(text(code, "a logic code of " + what));
  }
  return codes;
}

}  // namespace arguments
