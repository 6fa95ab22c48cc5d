/*
 * Reads a file in chunks of 64 KiB, whole or up to its first line feed. Each chunk is checked
 * against the limits before it is appended, so the text held never outgrows them. Failed opens and
 * reads return nothing, while passing a limit throws.
 */
#include "common/text_file.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>

#include "common/checks.h"

namespace kvl {

std::optional<std::string> read_text_file(std::string const& name, char const* what,
                                          std::size_t max_bytes, std::size_t max_line) {
  check_file_name(name);
  std::ifstream in(name, std::ios::binary);
  if (!in.is_open()) return std::nullopt;
  std::string text;
  std::size_t line = 0;  // length of the line read so far
  char chunk[1 << 16];
  while (true) {
    in.read(chunk, sizeof chunk);
    std::size_t const got = static_cast<std::size_t>(in.gcount());
    if (in.bad()) return std::nullopt;
    // text.size() never exceeds max_bytes, so the subtraction cannot wrap: with a limit of 10 and
    // 8 bytes held, 3 more throw.
    if (got > max_bytes - text.size())
      throw std::length_error(std::string(what) + " " + name + " is longer than " +
                              std::to_string(max_bytes) + " bytes");
    char const* const end = chunk + got;
    for (char const* p = chunk; p != end;) {
      char const* const feed = std::find(p, end, '\n');
      // The count carries across chunks: with max_line 5, "abc" ending one chunk and "def" opening
      // the next make 6 and throw.
      line += static_cast<std::size_t>(feed - p);
      if (line > max_line)
        throw std::length_error(std::string(what) + " " + name + " has a line longer than " +
                                std::to_string(max_line) + " bytes");
      if (feed == end) break;
      line = 0;
      p = feed + 1;
    }
    text.append(chunk, got);
    // A short last read sets failbit along with eofbit, so the end must be tested before failure.
    if (in.eof()) return text;
    if (!in) return std::nullopt;
  }
}

std::optional<std::string> read_first_line(std::string const& name, char const* what,
                                           std::size_t max_bytes) {
  check_file_name(name);
  std::ifstream in(name, std::ios::binary);
  if (!in.is_open()) return std::nullopt;
  std::string line;
  char chunk[1 << 16];
  while (true) {
    in.read(chunk, sizeof chunk);
    std::size_t const got = static_cast<std::size_t>(in.gcount());
    if (in.bad()) return std::nullopt;
    char const* const feed = std::find(chunk, chunk + got, '\n');
    std::size_t const take = static_cast<std::size_t>(feed - chunk);
    if (take > max_bytes - line.size())
      throw std::length_error(std::string(what) + " " + name + " has a line longer than " +
                              std::to_string(max_bytes) + " bytes");
    line.append(chunk, take);
    // take < got means a feed was found; without one, the whole file is the line.
    if (take < got || in.eof()) return line;
    if (!in) return std::nullopt;
  }
}

}  // namespace kvl
