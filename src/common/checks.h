// Range checks shared by the library classes.  Each throws the standard
// exception that the binding layer turns into IndexError or ValueError.
#pragma once

#include <stdexcept>
#include <string>

namespace kvl {

// std::out_of_range "<what> <index> is out of range (size <size>)" unless index < size.
inline void check_index(unsigned long index, unsigned long size, char const* what) {
  if (index >= size)
    throw std::out_of_range(std::string(what) + " " + std::to_string(index) +
                            " is out of range (size " + std::to_string(size) + ")");
}

}  // namespace kvl
