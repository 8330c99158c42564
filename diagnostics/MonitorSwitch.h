// Whether the performance monitors are on, and where they write: shared by
// every monitor of the process. The environment variable "FX_PERF" or a
// marker "perf_on" in one of the "WuqFX" document folders switches them on;
// both are looked at again at most once every 3 seconds per process, so the
// monitor can be switched while the host runs, and while it is off the only
// cost is that look.
#pragma once

#include <string>
#include <vector>

#include "diagnostics/Services.h"

namespace diagnostics {

class MonitorSwitch {
public:
    struct State {
        bool on = false;
        // Receives "perf.log"; ends in a separator, or is empty (the current
        // folder) when there is no candidate at all.
        std::string folder;
    };

    // The process's switch, on the platform's services.
    static MonitorSwitch& Process();

    explicit MonitorSwitch(Services& services) : services_(&services) {}
    // Starts over on other services: the next Scan looks again and the
    // folder list is built anew. For tests.
    void UseServices(Services& services);
    Services& ServicesInUse() const { return *services_; }

    // The switch at monotonic time `now` (seconds): looked at again when 3
    // seconds have passed since the last look, or when the clock went back.
    const State& Scan(double now);

    // Candidate folders in order: the user's Documents folder, then the
    // Documents folders under "OneDrive", "USERPROFILE" and "PUBLIC", each
    // with "WuqFX" and a separator appended. None needs to exist. Built on
    // first use, and again while it is empty.
    const std::vector<std::string>& Folders();

private:
    Services* services_;
    State state_;
    double nextScan_ = 0.0;
    bool scanned_ = false;
    std::vector<std::string> folders_;
};

}  // namespace diagnostics
