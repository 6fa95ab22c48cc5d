// Annotation: the ordered text lines attached to one Morse set.
#pragma once

#include <string>
#include <vector>

#include "common/handle.h"

// Appends the JSON array of the strings first .. last, each escaped the JSON
// way: ["FC","FP { 0, 1 }"].
void append_json_strings(std::string& out, std::string const* first, std::string const* last);
// One JSON string literal: quotes, backslashes and control characters
// escaped (\u00xx in lower case), everything else as it stands.
void append_json_literal(std::string& out, std::string const& text);

class Annotation_ {
 public:
  std::vector<std::string> annotations_;
};

class Annotation : public Handle<Annotation_> {
 public:
  using iterator = std::vector<std::string>::const_iterator;

  Annotation();

  unsigned long size() const;
  iterator begin() const;
  iterator end() const;
  // String i; std::out_of_range for i >= size().
  std::string const& operator[](unsigned long i) const;
  void append(std::string const& text);
  // JSON array of the strings: ["FC","FP { 0, 1 }"].  A double quote, a
  // backslash or a control character inside a string is escaped the JSON
  // way, so that every annotation reads back through parse.
  std::string stringify() const;
  // Replaces the strings in place from a JSON text; returns this annotation.
  Annotation& parse(std::string const& text);
  // Display form: {"FC", "FP { 0, 1 }"}.
  std::string str() const;
};
