/*
 * Runs validation cases in child processes, so that a case that kills its process costs one row
 * and not the run. The parent starts a child at a case index, reads its tab-separated report and
 * starts the next child after the last case that finished or died. The child takes a report stream
 * of its own before it makes its rig, then writes a begin line, the findings and an end line
 * around each case. Step keeps watchState current for the crash handlers and the hang watch, and
 * PrintedOutput shares its saved descriptors with EndCapture, which a crash may also call.
 */
#include "harness/validate/GroupProcess.h"

// dup, dup2, lseek, read, write and close, which the C runtime of both
// systems has under these names.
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
#include "harness/validate/ChildWatch.h"
#include "harness/media/ChildProcess.h"

namespace validate {

namespace {

std::FILE* reportStream = nullptr;  // for Tell
std::mutex stepMutex;
// A frame this many times slower than the hang limit raises it.
constexpr double kFramesPerHangLimit = 10.0;

// PrintedOutput's file and the descriptors it stands in for; -1 when none
// is active.
std::atomic<bool> capturing{false};
// Not negative means that the two saved descriptors are valid: it is set after them and cleared
// before they are closed, as a crash handler may look at any moment.
volatile sig_atomic_t captureFd = -1;
volatile sig_atomic_t savedStdout = -1;
volatile sig_atomic_t savedStderr = -1;

void Append(char*& out, const char* end, const char* text) {
    while (*text && out < end) *out++ = *text++;
}

// Digits come out lowest first and are written back to front: 305 is stored as 5, 0, 3. The do
// loop makes 0 print as "0", and 24 places hold any 64-bit value.
void AppendNumber(char*& out, const char* end, unsigned long value) {
    char digits[24];
    int n = 0;
    do {
        digits[n++] = char('0' + value % 10);
        value /= 10;
    } while (value && n < 24);
    while (n > 0 && out < end) *out++ = digits[--n];
}

// Tabs and line breaks would end a field or a line of the protocol.
std::string OneLine(std::string text) {
    for (char& c : text) {
        if (c == '\t' || c == '\n' || c == '\r') c = ' ';
    }
    return text;
}

// An empty field at the very end of a line is dropped, since getline finds nothing after the last
// tab. An end line with no detail so has 6 fields, not 7, which is why callers test the size
// before they read the last field.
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

}  // namespace

// Starts with no step and the default limit; RunCasesHere puts the run's own limit in.
WatchState watchState{{}, 0, 0, kHangSeconds};

size_t FormatCrashLine(char* line, size_t size) {
    char* out = line;
    // One byte is held back for the line break, so a step text that is too long is cut but the
    // line still ends. No terminating zero is written: callers go by the returned length.
    const char* end = line + size - 1;
    Append(out, end, "crash\t");
    AppendNumber(out, end, harness::PluginLibrary::LastCode());
    Append(out, end, "\t");
    AppendNumber(out, end, static_cast<unsigned long>(watchState.stepFailsFrom));
    Append(out, end, "\t");
    Append(out, end, watchState.stepText);
    *out++ = '\n';
    return size_t(out - line);
}

// Async-signal-safe: the standard output and error back, and what was
// printed meanwhile passed on to the standard error.
void EndCapture() {
    if (captureFd < 0) return;
    const int fd = captureFd;
    // Cleared first, so that a crash further down that calls this again returns at once. The file
    // itself stays open, because Take closes it.
    captureFd = -1;
    dup2(savedStdout, STDOUT_FILENO);
    dup2(savedStderr, STDERR_FILENO);
    close(savedStdout);
    close(savedStderr);
    savedStdout = savedStderr = -1;
    // The descriptors made by dup2 share one file position, which the printing left at the end.
    lseek(fd, 0, SEEK_SET);
    char buffer[4096];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) {
        if (write(STDERR_FILENO, buffer, size_t(n)) < 0) break;
    }
}

PrintedOutput::PrintedOutput() {
    // Whoever finds the flag already set stays inactive, and its Take and destructor then do
    // nothing.
    if (capturing.exchange(true)) return;
    // Text still buffered from before would otherwise be written into the capture file and be
    // quoted as if printed during it.
    std::fflush(stdout);
    std::fflush(stderr);
    const int fd = OpenScratchFile();
    if (fd < 0) {
        capturing = false;
        return;
    }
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
    // Flushed while both descriptors still point at the file, or the last of the text would miss
    // it.
    std::fflush(stdout);
    std::fflush(stderr);
    const int fd = captureFd;
    std::string text;
    char buffer[4096];
    lseek(fd, 0, SEEK_SET);
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, size_t(n));
    EndCapture();
    close(fd);
    // Released last: the next PrintedOutput may overwrite the shared descriptors as soon as this
    // is false.
    capturing = false;
    return text;
}

// Does nothing outside a reporting child. The text is copied into a fixed buffer, cut at 511
// characters, because a crash handler cannot use a std::string. The new start time gives each step
// the whole hang limit.
void Step(const std::string& what, int failsFrom) {
    if (!reportStream) return;
    std::lock_guard<std::mutex> lock(stepMutex);
    std::snprintf(watchState.stepText, sizeof watchState.stepText, "%s", OneLine(what).c_str());
    watchState.stepFailsFrom = failsFrom;
    watchState.lastStepMs = NowMs();
}

void NoteFrameSeconds(double seconds) {
    const double limit = seconds * kFramesPerHangLimit;
    // The limit grows and never shrinks. Adding 1 before the cast rounds up: a frame of 2.55 s
    // asks for 25.5 and stores 26 if the limit was lower. The cap of one day keeps the cast in
    // range, and the limit in milliseconds within 32 bits.
    if (limit > watchState.hangSeconds) watchState.hangSeconds = sig_atomic_t(std::min(limit + 1.0, 86400.0));
}

// A do loop, because the number of cases is unknown until the first child sends its count. With 5
// cases and a crash in case 2, rows 0 and 1 come from end lines, row 2 from the crash, and a
// second child starts at 3.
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
        // Starts as the child's whole run time and loses the seconds of each finished case; the
        // rest is charged to a case that died. Of 10 s with finished cases of 3 and 4 s, 3 s
        // remain.
        double secondsLeft =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

        struct Running {
            size_t index;
            int failsFrom;
            std::string name;
            std::string advice;
        };
        // Set from a begin line to its end line, so a value left after the loop means that the
        // process ended inside that case.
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
                // The end line carries the advice before the detail, the row takes them the other
                // way round. A verdict that cannot be read counts as a failure.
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
            // With a case that fails from level 2 and a step that fails from 3, the crash is a
            // warning at level 2 and a failure from 3 on.
            report.rows.push_back({running->name, level >= failsFrom ? Verdict::kFail : Verdict::kWarn,
                                   failsFrom, std::max(0.0, secondsLeft), death, running->advice,
                                   {Problems::Finding(death)}});
            next = running->index + 1;
        } else if (status != 0) {
            // The process died outside any case, so there is no row to put it in and the whole
            // group ends with an error.
            report.error = DeathOf(status, child.LastErrorLine());
            break;
        }
        // A child may stop early with status 0 and be followed by another, but it must have
        // finished a case: otherwise the same index would be started again without end.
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
    // A limit of 0 would call every step hung as soon as it began.
    watchState.hangSeconds = sig_atomic_t(std::max(1u, run.hangSeconds));
    // The report gets a stream of its own; what the plug-in prints to the
    // standard output (shader logs, say) goes to the standard error, where
    // it cannot break a line of the report in two.
    std::FILE* out = TakeReportStream();
    if (!out) return 1;
    reportStream = out;
    InstallCrashReport(out);
    Rig rig(run.pluginPath, run.level);
    if (run.frameSeconds) rig.SetFrameSeconds(*run.frameSeconds);
    std::vector<Case> cases;
    try {
        // Each child builds this list anew and the parent knows cases by index alone, so the same
        // run must give the same cases in the same order.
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
        // Leaves the loop with status 0, and the parent starts a new child with this case as its
        // first.
        if (c.ownProcess && i != firstCase) break;
        const std::string& advice = c.advice;
        std::fprintf(out, "begin\t%zu\t%d\t%s\t%s\n", i, FailsFrom(c), OneLine(c.name).c_str(),
                     advice.c_str());
        // The crash handlers write straight to the descriptor, so a begin line still in the buffer
        // would be lost or come too late to name the case.
        std::fflush(out);
        // Clears the last case's step and restarts its clock before the hang watch looks at it.
        Step({});
        const auto started = std::chrono::steady_clock::now();
        StartHangWatch();
        CaseResult result;
        try {
            result = c.run(rig);
        } catch (const harness::PluginThrew& e) {
            result = {Verdict::kFail, e.what()};
        } catch (const std::exception& e) {
            result = {Verdict::kFail, std::string("the host could not go on: ") + e.what(),
                      Blame::kContract};
        }
        StopHangWatch();
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        int failsFrom = c.failsFrom;
        const Verdict verdict = Judged(result, c, level, failsFrom);
        const bool problem = verdict == Verdict::kFail || verdict == Verdict::kWarn;
        if (problem) {
            // Sent before the end line, at which the parent moves the findings it has gathered
            // into the row.
            for (const std::string& finding : result.findings) {
                std::fprintf(out, "finding\t%zu\t%s\n", i, OneLine(finding).c_str());
            }
        }
        const std::string& shownAdvice = result.advice.empty() ? advice : result.advice;
        std::fprintf(out, "end\t%zu\t%s\t%d\t%.3f\t%s\t%s\n", i, VerdictName(verdict), failsFrom,
                     seconds, problem ? OneLine(shownAdvice).c_str() : "", OneLine(result.detail).c_str());
        std::fflush(out);
        // The end line is already flushed, and status 0 makes the parent go on at the next case
        // instead of reporting a crash.
        if (problem && FreshProcessAfterProblem()) EndWithoutTeardown(0);
    }
    // Cleared before the stream is closed, since the rig is destroyed after this and a Step or
    // Tell from there must find no stream.
    reportStream = nullptr;
    std::fclose(out);
    return 0;
}

}  // namespace

int RunGroupHere(const ChildRun& run, const std::string& groupName) {
    const Group* group = FindGroup(groupName);
    if (!group) {
        // Goes to the plain standard output, as no report stream has been taken yet; the parent
        // reads it as an error line all the same.
        std::printf("error\tno group named %s\n", OneLine(groupName).c_str());
        return 1;
    }
    return RunCasesHere(run, [&](Rig& rig) {
        std::vector<Case> cases = CasesOf(*group, rig);
        if (!run.allowance || !rig.FrameSeconds()) return cases;
        // The full cost has to be taken before Reduce, which changes what the cases cost: a clock
        // case with four odd frames counts 1 + 4 + 2 = 7 in full and 0 + 4 + 1 = 5 reduced.
        // Without an allowance or a known frame time the full list runs.
        const int fullFrames = Cost(cases);
        rig.Reduce();
        return CutToAllowance(CasesOf(*group, rig), fullFrames, *run.allowance, *rig.FrameSeconds(), run.level);
    });
}

// Planning cases go through the same protocol, so a crash or a hang in one becomes a row like any
// other.
int RunPlanHere(const ChildRun& run, const std::vector<std::string>& groups) {
    return RunCasesHere(run, [&](Rig&) { return PlanningCases(groups); });
}

}  // namespace validate
