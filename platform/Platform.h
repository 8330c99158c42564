// Operating-system services the plug-in needs, one implementation per OS
// (PlatformLinux.cpp, PlatformWindows.cpp). Nothing else in the plug-in
// includes OS headers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

// Wall-clock time in nanoseconds from the highest-resolution system clock.
int64_t WallClockNanoseconds();

// Monotonic time in nanoseconds; only differences are meaningful.
int64_t MonotonicNanoseconds();

// The value of an environment variable, or nothing when it is not set at
// all (a variable set to the empty string has a value).
std::optional<std::string> GetEnv(const char* name);

// Text for an attached debugger (Windows) or the system log stream (Linux).
void DebuggerOutput(const std::string& text);

// Opaque handle of the GL context current on this thread, null when none.
// Shared GL objects are keyed by it.
void* CurrentGLContext();

}  // namespace platform
