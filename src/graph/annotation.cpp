/*
 * Keeps an ordered list of strings and writes it in two forms. append and parse fill the list in
 * the body; stringify writes it as JSON through append_json_strings, which escapes each string
 * with append_json_literal, and parse reads that form back. str writes a display form in which
 * nothing is escaped.
 */
#include "graph/annotation.h"

#include "common/checks.h"
#include "common/hash.h"
#include "common/json.h"
#include "graph/text.h"

void append_json_literal(std::string& out, std::string const& text) {
  out += '"';
  // Runs of characters that need no escape are copied at once.
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char const ch = text[i];
    // Where char is signed, UTF-8 bytes from 0x80 up are negative and would pass for control
    // characters without this conversion.
    unsigned char const u = static_cast<unsigned char>(ch);
    if (u >= 0x20 && ch != '"' && ch != '\\') continue;
    // For a"b the quote at i = 1 copies a and moves run to 2; the append after the loop copies b.
    out.append(text, run, i - run);
    run = i + 1;
    switch (ch) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        // Control bytes lie below 0x20, so two digits are left to write: 0x1f gives 1 and f.
        out += "\\u00";
        out += kvl::hex_digit(u >> 4, true);
        out += kvl::hex_digit(u & 15, true);
    }
  }
  out.append(text, run, std::string::npos);
  out += '"';
}

void append_json_strings(std::string& out, std::string const* first, std::string const* last) {
  out += '[';
  for (std::string const* text = first; text != last; ++text) {
    if (text != first) out += ',';
    append_json_literal(out, *text);
  }
  out += ']';
}

Annotation::Annotation() = default;

unsigned long Annotation::size() const { return body().annotations_.size(); }

Annotation::iterator Annotation::begin() const { return body().annotations_.begin(); }

Annotation::iterator Annotation::end() const { return body().annotations_.end(); }

std::string const& Annotation::operator[](unsigned long i) const {
  kvl::check_index(i, size(), "annotation");
  return body().annotations_[i];
}

void Annotation::append(std::string const& text) {
  kvl::check_utf8(text, "Annotation text");
  body().annotations_.push_back(text);
}

std::string Annotation::stringify() const {
  std::string out;
  auto const& strings = body().annotations_;
  append_json_strings(out, strings.data(), strings.data() + strings.size());
  return out;
}

Annotation& Annotation::parse(std::string const& text) {
  namespace json = kvl::json;
  // Parsed before clear(), so a syntax error keeps the old strings.
  json::value const document = json::parse(text);
  auto& strings = body().annotations_;
  strings.clear();
  // A lone JSON string gives one entry and null an empty list; a non-string element throws,
  // leaving the strings read before it.
  json::for_each_element(document,
                         [&](json::value const& e) { strings.push_back(json::to_string(e)); });
  return *this;
}

std::string Annotation::str() const {
  std::string out = "{";
  graph_text::append_joined(out, body().annotations_, ", ",
                            [](std::string& o, std::string const& text) {
                              o += '"';
                              o += text;
                              o += '"';
                            });
  out += '}';
  return out;
}
