#include "harness/validate/Memory.h"

#include "platform/WindowsApi.h"

#include <psapi.h>

namespace validate {

namespace {

// The working set is what Windows keeps resident; kernel32 answers it
// (K32*), so nothing beyond a stock system is imported.
PROCESS_MEMORY_COUNTERS Counters() {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    if (!K32GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return {};
    return counters;
}

}  // namespace

uint64_t ResidentBytes() { return Counters().WorkingSetSize; }
uint64_t PeakResidentBytes() { return Counters().PeakWorkingSetSize; }

}  // namespace validate
