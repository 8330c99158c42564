// What a child process of the validator asks of its OS so that a crash or
// a hang of the plug-in still reaches the parent as a "crash" line naming
// the case's step, and how the parent words the way a child ended. One file
// per OS: ChildWatchLinux.cpp (signals, alarm), ChildWatchWindows.cpp
// (the unhandled-exception filter, the C runtime's SIGABRT, a watchdog
// thread). GroupProcess.cpp holds the protocol itself.
#pragma once

#include <signal.h>

#include <cstddef>
#include <cstdio>
#include <string>

namespace validate {

// Read by the crash handlers, so plain bytes (GroupProcess.cpp).
struct WatchState {
    char stepText[512];
    volatile sig_atomic_t stepFailsFrom;
    // Steps begun, and the count the watchdog saw last.
    volatile sig_atomic_t progress;
    volatile sig_atomic_t progressSeen;
    volatile sig_atomic_t hangSeconds;
};
extern WatchState watchState;

// The "crash" line for the parent, without allocating: safe in a signal
// handler or an exception filter. Returns its length.
size_t FormatCrashLine(char* line, size_t size);

// The stream the report goes on: a copy of the standard output, which
// itself goes to the standard error from now on, so what the plug-in
// prints cannot break a line of the report in two. Null on failure.
std::FILE* TakeReportStream();

// From now on a crash of this process (any thread) writes the crash line
// to `report` before the process ends.
void InstallCrashReport(std::FILE* report);

// Ends this process as hung (after the crash line) once no new step was
// begun for watchState.hangSeconds; Stop disarms it.
void StartHangWatch();
void StopHangWatch();

// Whether the case after one that found a problem gets a new process. On
// Windows a plug-in's double free or stale write goes unnoticed by the
// heap and crashes whatever case comes next, which glibc stops at once.
bool FreshProcessAfterProblem();
// Ends this process at once with `code`: no destructors, no library
// unloading, none of the plug-in's clean-up on a heap it may have damaged.
[[noreturn]] void EndWithoutTeardown(int code);

// Parent side: why a child that ended with `status` (ChildProcess::Wait)
// ended, with the last line of its standard error when there is one.
std::string DeathOf(int status, const std::string& lastError);

}  // namespace validate
