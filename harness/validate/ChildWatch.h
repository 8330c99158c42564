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
    // When the last step began (NowMs), for the watchdog.
    volatile sig_atomic_t lastStepMs;
    volatile sig_atomic_t hangSeconds;
};
extern WatchState watchState;

// Milliseconds of a monotonic clock, safe in a signal handler; wraps after
// 24 days, far past any run.
sig_atomic_t NowMs();

// The "crash" line for the parent, without allocating: safe in a signal
// handler or an exception filter. Returns its length.
size_t FormatCrashLine(char* line, size_t size);

// The standard output and error back from what PrintedOutput captured,
// and what was printed meanwhile passed on to the standard error; safe in a
// crash handler (GroupProcess.cpp).
void EndCapture();

// A file for what a call prints, read and written through a descriptor and
// gone from disk once closed; -1 when none can be made.
int OpenScratchFile();

// The stream the report goes on: a copy of the standard output, which
// itself goes to the standard error from now on, so what the plug-in
// prints cannot break a line of the report in two. Null on failure.
std::FILE* TakeReportStream();

// From now on a crash of this process (any thread) writes the crash line
// to `report` and ends any capture (EndCapture) before the process ends.
void InstallCrashReport(std::FILE* report);

// Ends this process as hung (after the crash line) once one step has run
// watchState.hangSeconds without a new one; Stop disarms it.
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
