// Reading a whole text file with bounds, so that a file that never ends (a
// device, a pipe) or a line too long to be what the caller reads is refused
// early instead of being read into memory.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace kvl {

// Text files read by the library hold at most this many bytes.
constexpr std::size_t kMaxTextFileBytes = std::size_t(1) << 28;

// The whole content of a file, or nothing when it cannot be opened or a read
// fails (a directory, an I/O error).  A name holding a NUL character is
// refused (check_file_name).  A file longer than max_bytes, or with a line
// (bytes up to a line feed) longer than max_line, throws std::length_error
// naming `what` and the file.
std::optional<std::string> read_text_file(std::string const& name, char const* what,
                                          std::size_t max_bytes = kMaxTextFileBytes,
                                          std::size_t max_line = kMaxTextFileBytes);

// The first line of a file (without its line feed), or nothing when the file
// cannot be opened or a read fails.  A name holding a NUL character is
// refused (check_file_name); a first line longer than max_bytes throws
// std::length_error naming `what` and the file.
std::optional<std::string> read_first_line(std::string const& name, char const* what,
                                           std::size_t max_bytes = kMaxTextFileBytes);

}  // namespace kvl
