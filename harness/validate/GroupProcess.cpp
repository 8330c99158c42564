#include "harness/validate/GroupProcess.h"

#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <sstream>

#include "harness/PluginLibrary.h"
#include "harness/media/ChildProcess.h"

namespace validate {

namespace {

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
        why = "did not finish within its time limit: a hang or a deadlock";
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
        std::istringstream lines(output);
        std::string line;
        while (std::getline(lines, line)) {
            const std::vector<std::string> f = Fields(line);
            if (f.size() >= 2 && f[0] == "count") {
                total = std::stoul(f[1]);
            } else if (f.size() >= 4 && f[0] == "begin") {
                running = Running{std::stoul(f[1]), std::stoi(f[2]), f[3], f.size() > 4 ? f[4] : ""};
            } else if (f.size() >= 6 && f[0] == "end" && running) {
                CaseRow row{running->name, ParseVerdict(f[2]).value_or(Verdict::kFail),
                            std::stoi(f[3]), std::stod(f[4]), f.size() > 6 ? f[6] : std::string(), f[5]};
                secondsLeft -= row.seconds;
                report.rows.push_back(std::move(row));
                next = running->index + 1;
                running.reset();
            } else if (f.size() >= 2 && f[0] == "error") {
                report.error = f[1];
            }
        }
        if (!report.error.empty()) break;
        if (running) {
            // A crash is judged like any problem the case finds.
            report.rows.push_back({running->name,
                                   level >= running->failsFrom ? Verdict::kFail : Verdict::kWarn,
                                   running->failsFrom, std::max(0.0, secondsLeft),
                                   DeathOf(status, child.LastErrorLine()), running->advice});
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

int RunGroupHere(const std::string& pluginPath, int level, const std::string& groupName,
                 size_t firstCase, size_t count) {
    // The report gets a stream of its own; what the plug-in prints to the
    // standard output (shader logs, say) goes to the standard error, where
    // it cannot break a line of the report in two.
    std::FILE* out = fdopen(dup(STDOUT_FILENO), "w");
    if (!out) return 1;
    dup2(STDERR_FILENO, STDOUT_FILENO);
    const Group* group = FindGroup(groupName);
    if (!group) {
        std::fprintf(out, "error\tno group named %s\n", OneLine(groupName).c_str());
        return 1;
    }
    // Hangs end the child; the parent reports the case as too slow.
    signal(SIGALRM, SIG_DFL);
    Rig rig(pluginPath, level);
    std::vector<Case> cases;
    try {
        cases = group->cases(rig);
    } catch (const std::exception& e) {
        std::fprintf(out, "error\t%s\n", OneLine(e.what()).c_str());
        return 1;
    }
    std::fprintf(out, "count\t%zu\n", cases.size());
    for (size_t i = firstCase; i < cases.size() && i - firstCase < count; ++i) {
        const Case& c = cases[i];
        const std::string advice = AdviceFor(groupName, c);
        std::fprintf(out, "begin\t%zu\t%d\t%s\t%s\n", i, c.failsFrom, OneLine(c.name).c_str(),
                     advice.c_str());
        std::fflush(out);
        const auto started = std::chrono::steady_clock::now();
        alarm(kCaseSecondsLimit);
        CaseResult result;
        try {
            result = c.run(rig);
        } catch (const harness::PluginThrew& e) {
            result = {Verdict::kFail, e.what()};
        } catch (const std::exception& e) {
            result = {Verdict::kFail, std::string("the host could not go on: ") + e.what(),
                      Blame::kContract};
        }
        alarm(0);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        int failsFrom = c.failsFrom;
        const Verdict verdict = Judged(result, c, level, failsFrom);
        const bool problem = verdict == Verdict::kFail || verdict == Verdict::kWarn;
        std::fprintf(out, "end\t%zu\t%s\t%d\t%.3f\t%s\t%s\n", i, VerdictName(verdict), failsFrom,
                     seconds, problem ? advice.c_str() : "", OneLine(result.detail).c_str());
        std::fflush(out);
    }
    std::fclose(out);
    return 0;
}

}  // namespace validate
