// Resident memory of this process, for cases that look for growth.
#pragma once

#include <cstdint>

namespace validate {

// Resident set size now and at its peak, in bytes; 0 where the system does
// not tell.
uint64_t ResidentBytes();
uint64_t PeakResidentBytes();

}  // namespace validate
