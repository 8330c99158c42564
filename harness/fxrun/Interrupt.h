// Ctrl-C and kill, turned into a flag the long-running commands look at
// between frames, so they end through the same clean-up as an error instead
// of leaving temporaries and a running encoder behind.
// Ctrl-C reaches us as SIGINT on Linux and as a console event on Windows
// (InterruptLinux.cpp, InterruptWindows.cpp).
#pragma once

namespace fxrun {

class InterruptGuard {
public:
    InterruptGuard();
    ~InterruptGuard();
    InterruptGuard(const InterruptGuard&) = delete;
    InterruptGuard& operator=(const InterruptGuard&) = delete;

    // True once SIGINT or SIGTERM arrived while a guard was alive.
    static bool Interrupted();
};

}  // namespace fxrun
