/*
 * Takes numbers and words off a text by moving one shared position forward, so reads must follow
 * the order of the fields. A failed read sets a flag that both read methods test before they touch
 * the text.
 */
#include "network/text_reader.h"

void TextReader::skip_blanks() {
  while (pos_ < text_.size() && text_[pos_] == ' ') ++pos_;
}

bool TextReader::read_unsigned(unsigned long& value) {
  value = 0;
  if (failed_) return false;
  skip_blanks();
  if (pos_ >= text_.size() || text_[pos_] < '0' || text_[pos_] > '9') {
    failed_ = true;
    return false;
  }
  unsigned long v = 0;
  bool overflow = false;
  for (; pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9'; ++pos_) {
    unsigned long const digit = static_cast<unsigned long>(text_[pos_] - '0');
    // Tested before the multiplication, which would wrap silently: after v = 1844674407370955161 a
    // digit 5 still fits, a 6 does not.
    if (v > (~0UL - digit) / 10) overflow = true;
    v = v * 10 + digit;
  }
  if (overflow) {
    failed_ = true;
    return false;
  }
  value = v;
  return true;
}

bool TextReader::read_word(std::string& word) {
  word.clear();
  if (failed_) return false;
  skip_blanks();
  std::size_t const start = pos_;
  while (pos_ < text_.size() && text_[pos_] != ' ') ++pos_;
  if (pos_ == start) {
    failed_ = true;
    return false;
  }
  word = text_.substr(start, pos_ - start);
  return true;
}
