// Arguments of the kavel._batch bindings read from Python objects: a wrong
// type or value is a one-line TypeError or ValueError naming the argument,
// never pybind11's list of the signatures it tried.
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace arguments {

// A Python whole number (an int or an object with __index__, not a bool)
// from 0 to `most`.
std::uint64_t whole(pybind11::handle value, std::string const& what,
                    std::uint64_t most = std::numeric_limits<std::uint64_t>::max());

// True or False.
bool flag(pybind11::handle value, std::string const& what);

// A str, as UTF-8.
std::string text(pybind11::handle value, std::string const& what);

// A bytes object, as its bytes.
std::string byte_string(pybind11::handle value, std::string const& what);

// A bytes object of little-endian uint64 words.
std::vector<std::uint64_t> uint64_words(pybind11::handle value, std::string const& what);

// A sequence (not a str) of whole numbers from 0 to `most`.
std::vector<std::uint64_t> wholes(pybind11::handle value, std::string const& what,
                                  std::uint64_t most = std::numeric_limits<std::uint64_t>::max());

// The items of a sequence (not a str or bytes).
std::vector<pybind11::object> items(pybind11::handle value, std::string const& what);

// None, or per node a sequence of logic codes as str (hexadecimal truth
// tables): the explicit logic codes of a space numbered by itself.
std::optional<std::vector<std::vector<std::string>>> logic_codes(pybind11::handle value,
                                                                 std::string const& what);

}  // namespace arguments
