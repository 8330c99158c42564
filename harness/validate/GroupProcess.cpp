#include "harness/validate/GroupProcess.h"

#include <signal.h>
#include <string.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <exception>
#include <functional>
#include <mutex>
#include <sstream>

#include "harness/PluginLibrary.h"
#include "harness/validate/Budget.h"
#include "harness/media/ChildProcess.h"

namespace validate {

namespace {

// What a crash handler may read: the report's descriptor and the running
// case's step, kept as plain bytes.
int reportFd = -1;
std::FILE* reportStream = nullptr;  // the same, for Tell
char stepText[512];
volatile sig_atomic_t stepFailsFrom = 0;
// When the last step began (milliseconds of the monotonic clock), for the
// watchdog.
volatile sig_atomic_t lastStepMs = 0;
volatile sig_atomic_t hangSeconds = kHangSeconds;
// A frame this many times slower than the hang limit raises it.
constexpr double kFramesPerHangLimit = 10.0;
std::mutex stepMutex;
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGALRM};
struct sigaction previous[NSIG];

// Async-signal-safe, as the watchdog needs; wraps after 24 days, far past
// any run.
sig_atomic_t NowMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return sig_atomic_t((int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000) & 0x7fffffff);
}

// SIGALRM after `ms` milliseconds, at least one.
void ArmWatchdog(long ms) {
    itimerval timer{};
    ms = std::max(1L, ms);
    timer.it_value.tv_sec = ms / 1000;
    timer.it_value.tv_usec = (ms % 1000) * 1000;
    setitimer(ITIMER_REAL, &timer, nullptr);
}

void DisarmWatchdog() {
    itimerval timer{};
    setitimer(ITIMER_REAL, &timer, nullptr);
}

// The watchdog's next look: when the last step will have gone on for the
// hang limit.
void ArmWatchdogFromLastStep() {
    const long since = long(NowMs()) - long(lastStepMs);
    ArmWatchdog(long(hangSeconds) * 1000 - std::max(0L, since));
}

// PrintedOutput's file and the descriptors it stands in for; -1 when none
// is active.
std::atomic<bool> capturing{false};
volatile sig_atomic_t captureFd = -1;
volatile sig_atomic_t savedStdout = -1;
volatile sig_atomic_t savedStderr = -1;

// Async-signal-safe: the standard output and error back, and what was
// printed meanwhile passed on to the standard error.
void EndCapture() {
    if (captureFd < 0) return;
    const int fd = captureFd;
    captureFd = -1;
    dup2(savedStdout, STDOUT_FILENO);
    dup2(savedStderr, STDERR_FILENO);
    close(savedStdout);
    close(savedStderr);
    savedStdout = savedStderr = -1;
    lseek(fd, 0, SEEK_SET);
    char buffer[4096];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) {
        if (write(STDERR_FILENO, buffer, size_t(n)) < 0) break;
    }
}

void Append(char*& out, const char* end, const char* text) {
    while (*text && out < end) *out++ = *text++;
}

void AppendNumber(char*& out, const char* end, unsigned long value) {
    char digits[24];
    int n = 0;
    do {
        digits[n++] = char('0' + value % 10);
        value /= 10;
    } while (value && n < 24);
    while (n > 0 && out < end) *out++ = digits[--n];
}

// Async-signal-safe: the "crash" line for the parent.
void WriteCrashLine() {
    char line[768];
    char* out = line;
    const char* end = line + sizeof line - 1;
    Append(out, end, "crash\t");
    AppendNumber(out, end, harness::PluginLibrary::LastCode());
    Append(out, end, "\t");
    AppendNumber(out, end, static_cast<unsigned long>(stepFailsFrom));
    Append(out, end, "\t");
    Append(out, end, stepText);
    *out++ = '\n';
    if (write(reportFd, line, size_t(out - line)) < 0) {
        // Nothing left to tell anyone.
    }
}

// A "crash" line for the parent, then the signal goes on to whoever handled
// it before (the default action, or a sanitizer).
void OnCrash(int signal) {
    // The watchdog: a step begun less than the limit ago goes on, and is
    // looked at again when it has run that long; a hang is called once
    // one step has run the whole limit, not up to twice that.
    if (signal == SIGALRM && long(NowMs()) - long(lastStepMs) < long(hangSeconds) * 1000) {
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

void InstallCrashReport(int fd) {
    reportFd = fd;
    if (__sanitizer_set_death_callback) __sanitizer_set_death_callback(&OnSanitizerDeath);
    for (const int signal : kCrashSignals) {
        struct sigaction action {};
        action.sa_handler = &OnCrash;
        sigemptyset(&action.sa_mask);
        sigaction(signal, &action, &previous[signal]);
    }
}

// Tabs and line breaks would end a field or a line of the protocol.
std::string OneLine(std::string text) {
    for (char& c : text) {
        if (c == '\t' || c == '\n' || c == '\r') c = ' ';
    }
    return text;
}

std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> fields;
    std::istringstream in(line);
    std::string field;
    while (std::getline(in, field, '\t')) fields.push_back(field);
    return fields;
}

std::optional<Verdict> ParseVerdict(const std::string& text) {
    for (Verdict v : {Verdict::kPass, Verdict::kFail, Verdict::kWarn, Verdict::kInfo}) {
        if (text == VerdictName(v)) return v;
    }
    return std::nullopt;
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

}  // namespace

PrintedOutput::PrintedOutput() {
    if (capturing.exchange(true)) return;
    std::fflush(stdout);
    std::fflush(stderr);
    char path[] = "/tmp/fxrun-printed-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) {
        capturing = false;
        return;
    }
    unlink(path);
    savedStdout = dup(STDOUT_FILENO);
    savedStderr = dup(STDERR_FILENO);
    dup2(fd, STDOUT_FILENO);
    dup2(fd, STDERR_FILENO);
    captureFd = fd;
    active_ = true;
}

PrintedOutput::~PrintedOutput() {
    Take();
}

std::string PrintedOutput::Take() {
    if (!active_) return {};
    active_ = false;
    std::fflush(stdout);
    std::fflush(stderr);
    const int fd = captureFd;
    std::string text;
    char buffer[4096];
    lseek(fd, 0, SEEK_SET);
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, size_t(n));
    EndCapture();
    close(fd);
    capturing = false;
    return text;
}

void Step(const std::string& what, int failsFrom) {
    if (reportFd < 0) return;
    std::lock_guard<std::mutex> lock(stepMutex);
    std::snprintf(stepText, sizeof stepText, "%s", OneLine(what).c_str());
    stepFailsFrom = failsFrom;
    lastStepMs = NowMs();
}

void NoteFrameSeconds(double seconds) {
    const double limit = seconds * kFramesPerHangLimit;
    if (limit > hangSeconds) hangSeconds = sig_atomic_t(std::min(limit + 1.0, 86400.0));
}

GroupReport RunGroupInChildren(const std::string& program,
                               const std::vector<std::string>& childArguments, int level) {
    GroupReport report;
    size_t total = 0;
    size_t next = 0;
    do {
        const size_t from = next;
        std::vector<std::string> argv = {program};
        argv.insert(argv.end(), childArguments.begin(), childArguments.end());
        argv.push_back(std::to_string(next));
        const auto started = std::chrono::steady_clock::now();
        media::ChildProcess child(argv, media::ChildProcess::PipeTo::kStandardOutput);
        const std::string output = child.ReadAll();
        const int status = child.Wait();
        double secondsLeft =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

        struct Running {
            size_t index;
            int failsFrom;
            std::string name;
            std::string advice;
        };
        std::optional<Running> running;
        struct Crash {
            uint32_t code;
            int failsFrom;
            std::string step;
        };
        std::optional<Crash> crash;
        std::vector<std::string> findings;
        std::istringstream lines(output);
        std::string line;
        while (std::getline(lines, line)) {
            const std::vector<std::string> f = Fields(line);
            if (f.size() >= 2 && f[0] == "count") {
                total = std::stoul(f[1]);
            } else if (f.size() >= 4 && f[0] == "begin") {
                running = Running{std::stoul(f[1]), std::stoi(f[2]), f[3], f.size() > 4 ? f[4] : ""};
                crash.reset();
                findings.clear();
            } else if (f.size() >= 3 && f[0] == "finding" && running) {
                findings.push_back(f[2]);
            } else if (f.size() >= 3 && f[0] == "crash" && running) {
                crash = Crash{uint32_t(std::stoul(f[1])), std::stoi(f[2]), f.size() > 3 ? f[3] : ""};
            } else if (f.size() >= 6 && f[0] == "end" && running) {
                CaseRow row{running->name, ParseVerdict(f[2]).value_or(Verdict::kFail),
                            std::stoi(f[3]), std::stod(f[4]), f.size() > 6 ? f[6] : std::string(), f[5]};
                secondsLeft -= row.seconds;
                row.findings = std::move(findings);
                findings.clear();
                if (row.findings.empty() && (row.verdict == Verdict::kFail || row.verdict == Verdict::kWarn)) {
                    row.findings.push_back(Problems::Finding(row.detail));
                }
                report.rows.push_back(std::move(row));
                next = running->index + 1;
                running.reset();
            } else if (f.size() >= 2 && f[0] == "error") {
                report.error = f[1];
            } else if (f.size() >= 3 && f[0] == "tell") {
                report.told[f[1]] = f[2];
            }
        }
        if (!report.error.empty()) break;
        if (running) {
            // A crash is judged like any problem the case finds, at the
            // level of the step it happened in.
            std::string death = DeathOf(status, child.LastErrorLine());
            int failsFrom = running->failsFrom;
            if (crash) {
                death += ", in code " + std::to_string(crash->code);
                if (!crash->step.empty()) death += " at the step '" + crash->step + "'";
                // Never below the case's own level, which is at least the
                // level whose runs have it.
                if (crash->failsFrom > 0) failsFrom = std::max(failsFrom, crash->failsFrom);
            }
            report.rows.push_back({running->name, level >= failsFrom ? Verdict::kFail : Verdict::kWarn,
                                   failsFrom, std::max(0.0, secondsLeft), death, running->advice,
                                   {Problems::Finding(death)}});
            next = running->index + 1;
        } else if (status != 0) {
            report.error = DeathOf(status, child.LastErrorLine());
            break;
        }
        if (next <= from && next < total) {
            report.error = "the group's process stopped before its cases were done";
            break;
        }
    } while (next < total);
    return report;
}

void Tell(const std::string& key, const std::string& value) {
    if (!reportStream) return;
    std::fprintf(reportStream, "tell\t%s\t%s\n", OneLine(key).c_str(), OneLine(value).c_str());
    std::fflush(reportStream);
}

namespace {

// The cases `makeCases` lists for a rig of this process, run from
// `run.firstCase` on as the protocol above says.
int RunCasesHere(const ChildRun& run, const std::function<std::vector<Case>(Rig&)>& makeCases) {
    hangSeconds = sig_atomic_t(std::max(1u, run.hangSeconds));
    // The report gets a stream of its own; what the plug-in prints to the
    // standard output (shader logs, say) goes to the standard error, where
    // it cannot break a line of the report in two.
    std::FILE* out = fdopen(dup(STDOUT_FILENO), "w");
    if (!out) return 1;
    dup2(STDERR_FILENO, STDOUT_FILENO);
    reportStream = out;
    // Hangs end the child; the parent reports the case as too slow.
    signal(SIGALRM, SIG_DFL);
    InstallCrashReport(fileno(out));
    Rig rig(run.pluginPath, run.level);
    if (run.frameSeconds) rig.SetFrameSeconds(*run.frameSeconds);
    std::vector<Case> cases;
    try {
        cases = makeCases(rig);
    } catch (const std::exception& e) {
        std::fprintf(out, "error\t%s\n", OneLine(e.what()).c_str());
        return 1;
    }
    const int level = run.level;
    const size_t firstCase = run.firstCase;
    std::fprintf(out, "count\t%zu\n", cases.size());
    for (size_t i = firstCase; i < cases.size() && i - firstCase < run.caseCount; ++i) {
        const Case& c = cases[i];
        if (c.ownProcess && i != firstCase) break;
        const std::string& advice = c.advice;
        std::fprintf(out, "begin\t%zu\t%d\t%s\t%s\n", i, FailsFrom(c), OneLine(c.name).c_str(),
                     advice.c_str());
        std::fflush(out);
        Step({});
        const auto started = std::chrono::steady_clock::now();
        ArmWatchdogFromLastStep();
        CaseResult result;
        try {
            result = c.run(rig);
        } catch (const harness::PluginThrew& e) {
            result = {Verdict::kFail, e.what()};
        } catch (const std::exception& e) {
            result = {Verdict::kFail, std::string("the host could not go on: ") + e.what(),
                      Blame::kContract};
        }
        DisarmWatchdog();
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        int failsFrom = c.failsFrom;
        const Verdict verdict = Judged(result, c, level, failsFrom);
        const bool problem = verdict == Verdict::kFail || verdict == Verdict::kWarn;
        if (problem) {
            for (const std::string& finding : result.findings) {
                std::fprintf(out, "finding\t%zu\t%s\n", i, OneLine(finding).c_str());
            }
        }
        const std::string& shownAdvice = result.advice.empty() ? advice : result.advice;
        std::fprintf(out, "end\t%zu\t%s\t%d\t%.3f\t%s\t%s\n", i, VerdictName(verdict), failsFrom,
                     seconds, problem ? OneLine(shownAdvice).c_str() : "", OneLine(result.detail).c_str());
        std::fflush(out);
    }
    reportStream = nullptr;
    std::fclose(out);
    return 0;
}

}  // namespace

int RunGroupHere(const ChildRun& run, const std::string& groupName) {
    const Group* group = FindGroup(groupName);
    if (!group) {
        std::printf("error\tno group named %s\n", OneLine(groupName).c_str());
        return 1;
    }
    return RunCasesHere(run, [&](Rig& rig) {
        std::vector<Case> cases = CasesOf(*group, rig);
        if (!run.allowance || !rig.FrameSeconds()) return cases;
        const int fullFrames = Cost(cases);
        rig.Reduce();
        return CutToAllowance(CasesOf(*group, rig), fullFrames, *run.allowance, *rig.FrameSeconds(), run.level);
    });
}

int RunPlanHere(const ChildRun& run, const std::vector<std::string>& groups) {
    return RunCasesHere(run, [&](Rig&) { return PlanningCases(groups); });
}

}  // namespace validate
