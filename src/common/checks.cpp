#include "common/checks.h"

#include <unistd.h>

#include <cstdio>

namespace kvl {

// The machine's memory is read once per process: the checks run for every
// parameter of a sweep, and each reading is a system call.
unsigned long memory_budget() {
  static unsigned long const budget = [] {
    long const pages = sysconf(_SC_PHYS_PAGES), page_size = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || page_size <= 0) return 0UL;
    return static_cast<unsigned long>(pages) / 2 * static_cast<unsigned long>(page_size);
  }();
  return budget;
}

void check_memory(unsigned long count, unsigned long bytes_each, std::string const& what) {
  unsigned long const budget = memory_budget();
  unsigned long bytes = 0;
  bool const overflow = __builtin_mul_overflow(count, bytes_each, &bytes);
  if (budget != 0 && (overflow || bytes > budget))
    throw memory_error(what + " needs about " +
                       (overflow ? std::to_string(count) + " * " + std::to_string(bytes_each)
                                 : std::to_string(bytes)) +
                       " bytes, more than the " + std::to_string(budget) +
                       " bytes this machine can hold (half of its memory)");
}

namespace {

// Length of the UTF-8 sequence starting at text[i], or 0 when it is not one
// (overlong forms, surrogates and code points above U+10FFFF are refused).
std::size_t utf8_sequence(std::string const& text, std::size_t i) {
  auto const byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  auto const continuation = [&](std::size_t k) {
    return k < text.size() && (byte(k) & 0xC0) == 0x80;
  };
  unsigned char const lead = byte(i);
  if (lead < 0x80) return 1;
  if (lead < 0xC2) return 0;
  if (lead < 0xE0) return continuation(i + 1) ? 2 : 0;
  if (lead < 0xF0) {
    if (!continuation(i + 1) || !continuation(i + 2)) return 0;
    unsigned char const second = byte(i + 1);
    if (lead == 0xE0 && second < 0xA0) return 0;   // overlong
    if (lead == 0xED && second >= 0xA0) return 0;  // surrogate
    return 3;
  }
  if (lead < 0xF5) {
    if (!continuation(i + 1) || !continuation(i + 2) || !continuation(i + 3)) return 0;
    unsigned char const second = byte(i + 1);
    if (lead == 0xF0 && second < 0x90) return 0;   // overlong
    if (lead == 0xF4 && second >= 0x90) return 0;  // above U+10FFFF
    return 4;
  }
  return 0;
}

}  // namespace

void check_utf8(std::string const& text, char const* what) {
  for (std::size_t i = 0; i < text.size();) {
    std::size_t const length = utf8_sequence(text, i);
    if (length == 0) {
      char byte[8];
      std::snprintf(byte, sizeof byte, "0x%02x", static_cast<unsigned char>(text[i]));
      throw std::invalid_argument(std::string(what) + " is not UTF-8 text (byte " + byte +
                                  " at position " + std::to_string(i) + ")");
    }
    i += length;
  }
}

void check_file_name(std::string const& name) {
  if (name.find('\0') != std::string::npos)
    throw std::invalid_argument("File name contains a NUL character");
}

}  // namespace kvl
