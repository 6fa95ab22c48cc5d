/*
 * Parses, writes and reads JSON values through nlohmann::json, reporting failures as standard
 * exceptions. Parsing catches the library's errors itself, because a number too large for a double
 * counts there as bad text (std::invalid_argument), while rethrow_translated keeps out_of_range as
 * std::out_of_range. The accessors at, member, to_unsigned and to_string test the type before they
 * touch the value and throw std::domain_error on a mismatch.
 */
#include "common/json.h"

#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace kvl {
namespace json {

namespace {

// Strips the "[json.exception.<kind>.<id>] " prefix of the JSON library.
std::string strip_prefix(std::string const& what) {
  if (!what.empty() && what[0] == '[') {
    auto close = what.find("] ");
    if (close != std::string::npos) return what.substr(close + 2);
  }
  return what;
}

// Rebuilds the message from pieces cut out of what(): "... - invalid literal; last read: 'nux'"
// becomes "parse error - unexpected 'nux'; invalid literal". Without a "last read" part the token
// stays empty and the quotes enclose nothing.
std::string syntax_message(nlohmann::json::parse_error const& e) {
  std::string what = e.what();
  std::string token;
  auto pos = what.find("last read: '");
  if (pos != std::string::npos) {
    // 12 is the length of the marker searched for, its opening quote included. The closing quote
    // is sought from the end, so quotes inside the token stay part of it.
    pos += 12;
    auto end = what.rfind('\'');
    if (end != std::string::npos && end >= pos) token = what.substr(pos, end - pos);
  }
  std::string detail;
  auto dash = what.find(" - ");
  if (dash != std::string::npos) {
    detail = what.substr(dash + 3);
    auto semi = detail.find("; last read");
    if (semi != std::string::npos) detail = detail.substr(0, semi);
  }
  std::string msg = "parse error - unexpected '" + token + "'";
  if (!detail.empty()) msg += "; " + detail;
  return msg;
}

// "number overflow parsing '1e400'" becomes
// "parse error - unexpected '1e400'; number overflow".
std::string overflow_message(nlohmann::json::out_of_range const& e) {
  std::string const what = strip_prefix(e.what());
  auto const open = what.find('\'');
  auto const close = what.rfind('\'');
  // With no quote in the text both positions are npos; open + 1 would then wrap to 0 and the whole
  // message would pass for the token.
  std::string const token = open != close ? what.substr(open + 1, close - open - 1) : "";
  std::string const detail = what.substr(0, what.find(" parsing"));
  return "parse error - unexpected '" + token + "'; " + detail;
}

}  // namespace

void rethrow_translated(nlohmann::json::exception const& e) {
  if (auto const* pe = dynamic_cast<nlohmann::json::parse_error const*>(&e))
    throw std::invalid_argument(syntax_message(*pe));
  if (dynamic_cast<nlohmann::json::out_of_range const*>(&e))
    throw std::out_of_range(strip_prefix(e.what()));
  throw std::domain_error(strip_prefix(e.what()));
}

value parse(std::string const& text) { return parse(text, nullptr); }

value parse(std::string const& text, nlohmann::json::parser_callback_t callback) {
  try {
    return value::parse(text, std::move(callback));
  } catch (nlohmann::json::parse_error const& e) {
    throw std::invalid_argument(syntax_message(e));
  } catch (nlohmann::json::out_of_range const& e) {
    // A number beyond the range of a double: the text cannot be read.
    throw std::invalid_argument(overflow_message(e));
  }
}

// Walks the containers with an explicit stack, so that a deeply nested
// document cannot exhaust the call stack; scalars and keys are written by the
// JSON library itself, so the text is the library's compact dump.
std::string dump(value const& v) {
  return translate([&] {
    struct Frame {
      value const* container;
      value::const_iterator next;
    };
    std::string out;
    std::vector<Frame> stack;
    // Writes a scalar at once, but for a container only the opening bracket; its frame leaves the
    // items and the closing bracket to the loop below.
    auto put = [&](value const& x) {
      if (x.is_array() || x.is_object()) {
        out += x.is_array() ? '[' : '{';
        stack.push_back({&x, x.cbegin()});
      } else {
        out += x.dump();
      }
    };
    put(v);
    while (!stack.empty()) {
      Frame& top = stack.back();
      bool const array = top.container->is_array();
      // An empty container arrives here on its first turn, giving "[]" or "{}" without a comma.
      if (top.next == top.container->cend()) {
        out += array ? ']' : '}';
        stack.pop_back();
        continue;
      }
      if (top.next != top.container->cbegin()) out += ',';
      auto const item = top.next++;
      if (!array) {
        // Wrapping the key in a value makes the library quote and escape it.
        out += value(item.key()).dump();
        out += ':';
      }
      put(*item);  // may grow the stack: top is not used after this
    }
    return out;
  });
}

std::size_t element_count(value const& v) {
  if (v.is_array() || v.is_object()) return v.size();
  if (v.is_null()) return 0;
  return 1;
}

value const& at(value const& v, std::size_t i) {
  if (!v.is_array())
    throw std::domain_error(std::string("cannot use operator[] with ") + v.type_name());
  if (i >= v.size())
    throw std::out_of_range("array index " + std::to_string(i) + " is out of range");
  return v[i];
}

// An absent key gives a reference to one shared null, so callers cannot tell it from a key whose
// value is null.
value const& member(value const& v, std::string const& key) {
  static value const null_value;
  if (!v.is_object())
    throw std::domain_error(std::string("cannot use operator[] with ") + v.type_name());
  auto it = v.find(key);
  return it == v.end() ? null_value : *it;
}

unsigned long to_unsigned(value const& v) {
  switch (v.type()) {
    case value::value_t::number_unsigned:
      return v.get<std::uint64_t>();
    case value::value_t::number_integer:
      // Negative integers wrap modulo 2^64: -1 gives 18446744073709551615.
      return static_cast<unsigned long>(v.get<std::int64_t>());
    case value::value_t::number_float: {
      double d = std::trunc(v.get<double>());
      // Out-of-range fractions saturate instead of invoking undefined conversions.
      if (!(d == d)) return 0;
      if (d >= 18446744073709551616.0) return ~0UL;
      if (d >= 0) return static_cast<unsigned long>(d);
      if (d < -9223372036854775808.0) return static_cast<unsigned long>(INT64_MIN);
      // Going through the signed type keeps the conversion defined and wraps as for integers: -2.7
      // is truncated to -2 and gives 18446744073709551614.
      return static_cast<unsigned long>(static_cast<std::int64_t>(d));
    }
    default:
      throw std::domain_error(std::string("type must be number, but is ") + v.type_name());
  }
}

std::string to_string(value const& v) {
  if (!v.is_string())
    throw std::domain_error(std::string("type must be string, but is ") + v.type_name());
  return v.get<std::string>();
}

}  // namespace json
}  // namespace kvl
