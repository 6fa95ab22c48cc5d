// Basins of the Morse sets of one parameter, from the bit kernel's last key.
//
// The weak basin of a Morse set M is the set of domains from which the flow
// can reach M; its strict basin those of the weak basin from which the flow
// can reach no attractor (minimal Morse set) that M does not reach, and no
// dead end that M does not reach (a domain where the flow stops without a
// fixed point).  For an attractor: the domains from which the flow can reach
// it and nothing else.
//
// The answer is a function of the parameter's whole flow graph, not of its
// Morse graph alone, so it is computed for every parameter; what the key
// fixes is free.  With one attractor and no dead end, every domain lies in
// the attractor's strict basin and every other Morse set's strict basin is
// its weak basin: only the weak basins of the Morse sets above the attractor
// take a closure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "batch/bit_kernel.h"

// A Morse set of one parameter: the AND and OR of its domains' numbers,
// whether it is an attractor, and the sizes of its weak and strict basins.
struct BasinRecord {
  std::uint32_t all, any;
  std::uint32_t minimal;  // (0 or 1)
  std::uint32_t weak, strict;
};

// Per record five little-endian uint32: AND, OR, attractor (0 or 1), weak,
// strict (the stored form of kavel.results.format's RECORD).
std::string basin_record_bytes(std::vector<BasinRecord> const& records);

// The buffers of the computation, reused from one parameter to the next.
class BasinWork {
 public:
  // Appends to records one record per Morse set of the kernel's last key
  // (of a network of D nodes), in the kernel's numbering; returns how many.
  std::size_t run(BitKernel& kernel, unsigned D, std::vector<BasinRecord>& records);

 private:
  std::vector<std::uint16_t> ids_;
  std::vector<std::uint64_t> all_, any_, rows_, weak_;
  std::vector<std::uint64_t> exclude_, dead_, stuck_, ends_, from_;
  std::vector<bool> minimal_;
};
