// JSON reading with the library's promised failures.
//
// Syntax errors surface as std::invalid_argument whose message begins
// "parse error - unexpected '"; type errors as std::domain_error beginning
// "type must be number, but is ", "type must be string, but is " or
// "cannot use operator[] with ", each followed by the JSON type name.
// The JSON library's own message prefixes are never shown.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>

namespace kvl {
namespace json {

using value = nlohmann::json;

// Reads a JSON document.  Syntax errors and numbers too large for a double
// ("number overflow parsing '1e999'") throw std::invalid_argument.
value parse(std::string const& text);
// Reads a JSON document, calling `callback` on every parse event (the JSON
// library's parser callback: returning false discards the value just read).
value parse(std::string const& text, nlohmann::json::parser_callback_t callback);

// Compact text of a value (no blanks, no newline).
std::string dump(value const& v);

// Element count used by the readers: array length, object member count,
// 0 for null, 1 for any other value.
std::size_t element_count(value const& v);

// Element i of an array.  Anything but an array fails with
// "cannot use operator[] with <type>"; an index past the end with
// std::out_of_range.
value const& at(value const& v, std::size_t i);

// Member of an object; a missing member reads as null.  Anything but an
// object fails with "cannot use operator[] with <type>".
value const& member(value const& v, std::string const& key);

// Numbers as unsigned 64-bit (negative integers by unsigned conversion,
// fractions truncated); anything else: "type must be number, but is <type>".
unsigned long to_unsigned(value const& v);
// Strings; anything else: "type must be string, but is <type>".
std::string to_string(value const& v);

// Calls f on each element: the items of an array, the values of an object
// in key order, nothing for null, the value itself for any other value.
template <class F>
void for_each_element(value const& v, F&& f) {
  if (v.is_null()) return;
  if (v.is_array() || v.is_object()) {
    for (auto const& e : v) f(e);
    return;
  }
  f(v);
}

// Runs f and turns any exception of the JSON library that escapes it into the
// library's promised exception type and message.
template <class F>
auto translate(F&& f) -> decltype(f());

[[noreturn]] void rethrow_translated(nlohmann::json::exception const& e);

template <class F>
auto translate(F&& f) -> decltype(f()) {
  try {
    return f();
  } catch (nlohmann::json::exception const& e) {
    rethrow_translated(e);
  }
}

}  // namespace json
}  // namespace kvl
