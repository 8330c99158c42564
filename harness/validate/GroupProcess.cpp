#include "harness/validate/GroupProcess.h"

#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <sstream>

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
    for (Verdict v : {Verdict::kPass, Verdict::kFail, Verdict::kWarn, Verdict::kSkip}) {
        if (text == VerdictName(v)) return v;
    }
    return std::nullopt;
}

std::string DeathOf(int status, const std::string& lastError) {
    std::string why;
    if (status == 128 + SIGALRM) {
        why = "took longer than " + std::to_string(kCaseSecondsLimit) + " s";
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
                               const std::vector<std::string>& childArguments) {
    GroupReport report;
    size_t total = 0;
    size_t next = 0;
    do {
        const size_t from = next;
        std::vector<std::string> argv = {program};
        argv.insert(argv.end(), childArguments.begin(), childArguments.end());
        argv.push_back(std::to_string(next));
        media::ChildProcess child(argv, media::ChildProcess::PipeTo::kStandardOutput);
        const std::string output = child.ReadAll();
        const int status = child.Wait();

        std::optional<std::pair<size_t, std::string>> running;
        std::istringstream lines(output);
        std::string line;
        while (std::getline(lines, line)) {
            const std::vector<std::string> f = Fields(line);
            if (f.size() >= 2 && f[0] == "count") {
                total = std::stoul(f[1]);
            } else if (f.size() >= 3 && f[0] == "begin") {
                running = std::make_pair(std::stoul(f[1]), f[2]);
            } else if (f.size() >= 3 && f[0] == "end" && running) {
                const auto verdict = ParseVerdict(f[2]);
                report.rows.push_back({running->second, verdict.value_or(Verdict::kFail),
                                       f.size() > 3 ? f[3] : std::string()});
                next = running->first + 1;
                running.reset();
            } else if (f.size() >= 2 && f[0] == "error") {
                report.error = f[1];
            }
        }
        if (!report.error.empty()) break;
        if (running) {
            report.rows.push_back({running->second, Verdict::kFail,
                                   DeathOf(status, child.LastErrorLine())});
            next = running->first + 1;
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
                 size_t firstCase) {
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
    for (size_t i = firstCase; i < cases.size(); ++i) {
        std::fprintf(out, "begin\t%zu\t%s\n", i, OneLine(cases[i].name).c_str());
        std::fflush(out);
        alarm(kCaseSecondsLimit);
        CaseResult result;
        try {
            result = cases[i].run(rig);
        } catch (const std::exception& e) {
            result = {Verdict::kFail, std::string("the host could not go on: ") + e.what()};
        }
        alarm(0);
        std::fprintf(out, "end\t%zu\t%s\t%s\n", i, VerdictName(result.verdict),
                     OneLine(result.detail).c_str());
        std::fflush(out);
    }
    std::fclose(out);
    return 0;
}

}  // namespace validate
