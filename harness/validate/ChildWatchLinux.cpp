#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

#include "harness/validate/ChildWatch.h"

namespace validate {

namespace {

int reportFd = -1;
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGALRM};
struct sigaction previous[NSIG];

// Async-signal-safe: the "crash" line for the parent.
void WriteCrashLine() {
    char line[768];
    const size_t length = FormatCrashLine(line, sizeof line);
    if (write(reportFd, line, length) < 0) {
        // Nothing left to tell anyone.
    }
}

// SIGALRM after `ms` milliseconds, at least one.
void ArmWatchdog(long ms) {
    itimerval timer{};
    ms = std::max(1L, ms);
    timer.it_value.tv_sec = ms / 1000;
    timer.it_value.tv_usec = (ms % 1000) * 1000;
    setitimer(ITIMER_REAL, &timer, nullptr);
}

// The watchdog's next look: when the last step will have gone on for the
// hang limit.
void ArmWatchdogFromLastStep() {
    const long since = long(NowMs()) - long(watchState.lastStepMs);
    ArmWatchdog(long(watchState.hangSeconds) * 1000 - std::max(0L, since));
}

// A "crash" line for the parent, then the signal goes on to whoever handled
// it before (the default action, or a sanitizer).
void OnCrash(int signal) {
    // The watchdog: a step begun less than the limit ago goes on, and is
    // looked at again when it has run that long; a hang is called once
    // one step has run the whole limit, not up to twice that.
    if (signal == SIGALRM &&
        long(NowMs()) - long(watchState.lastStepMs) < long(watchState.hangSeconds) * 1000) {
        ArmWatchdogFromLastStep();
        return;
    }
    WriteCrashLine();
    EndCapture();
    // Sent again, not left to the fault to happen again: a plug-in may
    // have raised it itself. Blocked until this handler returns.
    sigaction(signal, &previous[signal], nullptr);
    raise(signal);
}

// A sanitizer that finds a fault (a use after free, say) ends the process
// with an exit code of its own before any signal: it names the call and
// the step through this callback instead. Present only in sanitizer builds.
extern "C" void __sanitizer_set_death_callback(void (*callback)(void)) __attribute__((weak));

void OnSanitizerDeath() {
    WriteCrashLine();
    EndCapture();
}

}  // namespace

sig_atomic_t NowMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return sig_atomic_t((int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000) & 0x7fffffff);
}

int OpenScratchFile() {
    char path[] = "/tmp/fxrun-printed-XXXXXX";
    const int fd = mkstemp(path);
    if (fd >= 0) unlink(path);
    return fd;
}

std::FILE* TakeReportStream() {
    std::FILE* out = fdopen(dup(STDOUT_FILENO), "w");
    if (out) dup2(STDERR_FILENO, STDOUT_FILENO);
    return out;
}

void InstallCrashReport(std::FILE* report) {
    reportFd = fileno(report);
    // Hangs end the child; the parent reports the case as too slow.
    signal(SIGALRM, SIG_DFL);
    if (__sanitizer_set_death_callback) __sanitizer_set_death_callback(&OnSanitizerDeath);
    for (const int signal : kCrashSignals) {
        struct sigaction action {};
        action.sa_handler = &OnCrash;
        sigemptyset(&action.sa_mask);
        sigaction(signal, &action, &previous[signal]);
    }
}

void StartHangWatch() {
    ArmWatchdogFromLastStep();
}

void StopHangWatch() {
    itimerval timer{};
    setitimer(ITIMER_REAL, &timer, nullptr);
}

bool FreshProcessAfterProblem() {
    return false;
}

void EndWithoutTeardown(int code) {
    _exit(code);
}

std::string DeathOf(int status, const std::string& lastError) {
    std::string why;
    if (status == 128 + SIGALRM) {
        why = "made no progress within its time limit (no new call into the plug-in was begun): "
              "a hang or a deadlock";
    } else if (status > 128) {
        why = std::string("crashed: ") + strsignal(status - 128);
    } else {
        // A sanitizer reports a crash and then exits with a code of its own.
        why = "crashed: the process ended with exit code " + std::to_string(status);
    }
    if (!lastError.empty()) why += " (" + lastError + ")";
    return why;
}

}  // namespace validate
