// Reads blank-separated numbers and words from a text the way a standard
// input stream does: after the first failed read every later read fails too.
#pragma once

#include <cstddef>
#include <string>

class TextReader {
 public:
  // keep(c) tells which characters stay; every other one becomes a blank.
  template <class Keep>
  TextReader(std::string const& text, Keep keep) : text_(text) {
    for (char& c : text_)
      if (!keep(c)) c = ' ';
  }

  // An unsigned 64-bit decimal number; false (and 0) when none can be read,
  // including a number too large for 64 bits.
  bool read_unsigned(unsigned long& value);
  // A run of non-blank characters; false (and empty) when there is none.
  bool read_word(std::string& word);

 private:
  void skip_blanks();

  std::string text_;
  std::size_t pos_ = 0;
  bool failed_ = false;
};
