/*
 * Looks up one field of the process's status file, read anew on every call, and converts its
 * kilobytes to bytes.
 */
#include "harness/validate/Memory.h"

#include <cstdio>
#include <cstring>

namespace validate {

namespace {

// A "Name:   1234 kB" line of /proc/self/status.
uint64_t StatusKilobytes(const char* name) {
    std::FILE* file = std::fopen("/proc/self/status", "r");
    if (!file) return 0;
    char line[256];
    // Stays 0 when the field is absent or has no number.
    uint64_t kilobytes = 0;
    const size_t length = std::strlen(name);
    while (std::fgets(line, sizeof line, file)) {
        // The colon test keeps a longer name with the same beginning from matching.
        if (std::strncmp(line, name, length) == 0 && line[length] == ':') {
            unsigned long long value = 0;
            if (std::sscanf(line + length + 1, "%llu", &value) == 1) kilobytes = value;
            break;
        }
    }
    std::fclose(file);
    return kilobytes;
}

}  // namespace

uint64_t ResidentBytes() { return StatusKilobytes("VmRSS") * 1024; }
uint64_t PeakResidentBytes() { return StatusKilobytes("VmHWM") * 1024; }

}  // namespace validate
