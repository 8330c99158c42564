// Operating-system services the plug-in needs, one implementation per OS
// (PlatformLinux.cpp, PlatformWindows.cpp). Nothing else in the plug-in
// includes OS headers.
//
// Text crossing this interface is UTF-8, paths included; the Windows side
// converts to and from UTF-16 at the system calls, so non-ASCII user and
// folder names work.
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

// Text for an attached debugger. Linux has no such channel, so there it
// does nothing; callers also write what matters to the standard output.
void DebuggerOutput(const std::string& text);

// Opaque handle of the GL context current on this thread, null when none.
// Shared GL objects are keyed by it.
void* CurrentGLContext();

// The separator between folder names in a path: "\" on Windows, "/" else.
const char* PathSeparator();

// The user's personal documents folder, without a trailing separator, or
// nothing when the system cannot name one. Windows asks the shell for its
// current location (so a Documents folder moved to another drive or to
// OneDrive is found); Linux answers the documents folder the desktop
// configured (xdg-user-dirs), else $HOME/Documents. The folder need not
// exist.
std::optional<std::string> DocumentsFolder();

// Whether anything (file or folder) exists at `path`.
bool PathExists(const std::string& path);

// Appends `text` byte for byte (no newline translation) to the file at
// `path`, creating the file but never its folder. False when the file
// cannot be opened or written.
bool AppendToFile(const std::string& path, const std::string& text);

// The current local time formatted with strftime's `format`, or empty when
// the result does not fit in 63 bytes. Only the C89 conversions (%Y, %m, %d,
// %H, %M, %S and the like): Windows' runtime rejects the later ones.
std::string LocalTimeText(const char* format);

}  // namespace platform
