// The labelling kernel: the label word of every domain of a network under
// given logic parameters, computed 64 domains at a time with bit transposes.
#pragma once

#include <vector>

#include "network/logic_parameter.h"
#include "network/network.h"

// One label word per domain (domain numbers as in Domain::index): bit d when
// the flow leaves through the lower face of dimension d, bit D + d through the
// upper face.  The network has at most 32 nodes and was read completely, and
// logic holds one parameter per node whose inputs match the node's (the
// caller checks); a grid too large for memory throws MemoryError's C++ form
// before any work is done.
std::vector<unsigned long> domain_labels(Network const& net,
                                         std::vector<LogicParameter> const& logic);
