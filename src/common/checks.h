// Checks shared by the library classes.  Each throws the standard exception
// that the binding layer turns into IndexError, ValueError or MemoryError.
#pragma once

#include <cstddef>
#include <new>
#include <stdexcept>
#include <string>

namespace kvl {

// std::out_of_range "<what> <index> is out of range (size <size>)" unless index < size.
inline void check_index(unsigned long index, unsigned long size, char const* what) {
  if (index >= size)
    throw std::out_of_range(std::string(what) + " " + std::to_string(index) +
                            " is out of range (size " + std::to_string(size) + ")");
}

// A failed allocation that says what was asked for (Python MemoryError).
class memory_error : public std::bad_alloc {
 public:
  explicit memory_error(std::string message) : message_(std::move(message)) {}
  char const* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

// The memory one structure may take: half of the machine's physical memory
// (0 when the machine does not tell).
unsigned long memory_budget();

// Throws memory_error "<what> needs about <bytes> bytes, more than the
// <budget> bytes this machine can hold (half of its memory)" when count items
// of bytes_each bytes exceed memory_budget().
void check_memory(unsigned long count, unsigned long bytes_each, std::string const& what);

// std::invalid_argument unless text is valid UTF-8 (what names the text in
// the message, which gives the position of the first bad byte).
void check_utf8(std::string const& text, char const* what);

// std::invalid_argument for a file or directory name holding a NUL
// character, which the operating system would cut there.
void check_file_name(std::string const& name);

}  // namespace kvl
