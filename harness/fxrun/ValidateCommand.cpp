// fxrun validate: a plug-in driven through every group of checks, each
// group in child processes of its own, one table per group and a summary.
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "harness/Error.h"
#include "harness/PluginLibrary.h"
#include "harness/fxrun/Command.h"
#include "harness/fxrun/PluginSession.h"
#include "harness/fxrun/TextTable.h"
#include "harness/validate/GroupProcess.h"
#include "harness/validate/Groups.h"

namespace fxrun {

namespace {

// Long details wrap badly in a terminal; the whole text is in the child's
// report for anyone who needs it, and the first sentences say what failed.
constexpr size_t kDetailWidth = 160;

struct ValidateOptions {
    std::string plugin;
    int level = 3;
    std::vector<std::string> groups;  // empty: all
    // Internal: this process is the child that runs one group.
    std::string childGroup;
    std::optional<size_t> childFirstCase;
};

[[noreturn]] void Usage(const std::string& message) {
    throw CommandError(kExitUsage, message);
}

std::string GroupNames() {
    std::string names;
    for (const validate::Group& g : validate::AllGroups()) {
        names += (names.empty() ? "" : ", ") + std::string(g.name);
    }
    return names;
}

ValidateOptions Parse(const std::vector<std::string>& arguments) {
    ValidateOptions o;
    std::vector<std::string> positional;
    for (size_t i = 0; i < arguments.size(); ++i) {
        std::string name = arguments[i];
        std::optional<std::string> value;
        if (const size_t equals = name.find('='); name.rfind("--", 0) == 0 && equals != std::string::npos) {
            value = name.substr(equals + 1);
            name = name.substr(0, equals);
        }
        const auto take = [&]() -> std::string {
            if (value) return *value;
            if (i + 1 >= arguments.size()) Usage(name + " needs a value");
            return arguments[++i];
        };
        if (name == "--level") {
            const std::string v = take();
            if (v.size() != 1 || v[0] < '1' || v[0] > '5') Usage("--level takes 1 to 5, not '" + v + "'");
            o.level = v[0] - '0';
        } else if (name == "--only") {
            std::istringstream list(take());
            std::string group;
            while (std::getline(list, group, ',')) {
                if (!validate::FindGroup(group)) {
                    Usage("no group named '" + group + "' (groups: " + GroupNames() + ")");
                }
                o.groups.push_back(group);
            }
        } else if (name == "--child-group") {
            o.childGroup = take();
        } else if (name == "--child-first-case") {
            o.childFirstCase = std::stoul(take());
        } else if (name.size() > 1 && name[0] == '-') {
            Usage("unknown option " + name + " (see fxrun help validate)");
        } else {
            positional.push_back(arguments[i]);
        }
    }
    if (positional.size() != 1) Usage("takes exactly one plug-in to validate");
    o.plugin = positional[0];
    return o;
}

std::string ThisProgram() {
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) throw CommandError(kExitFailure, "cannot find this program's own path");
    return std::string(path, size_t(n));
}

std::string Shortened(const std::string& text) {
    if (text.size() <= kDetailWidth) return text;
    return text.substr(0, kDetailWidth - 3) + "...";
}

struct Tally {
    std::map<validate::Verdict, int> counts;
    std::string error;
    int Of(validate::Verdict v) const {
        const auto it = counts.find(v);
        return it == counts.end() ? 0 : it->second;
    }
    bool Failed() const { return Of(validate::Verdict::kFail) > 0 || !error.empty(); }
};

Tally PrintGroup(const validate::Group& group, const validate::GroupReport& report) {
    Tally tally;
    TextTable table({"case", "result", "detail"});
    for (const validate::CaseRow& row : report.rows) {
        ++tally.counts[row.verdict];
        table.AddRow({row.name, validate::VerdictName(row.verdict), Shortened(row.detail)});
    }
    if (!report.rows.empty()) table.Print(stdout, "  ");
    tally.error = report.error;
    if (!report.error.empty()) std::printf("  could not run the group: %s\n", report.error.c_str());
    std::printf("  %s: %d passed, %d failed, %d warnings, %d skipped\n\n", group.name,
                tally.Of(validate::Verdict::kPass), tally.Of(validate::Verdict::kFail),
                tally.Of(validate::Verdict::kWarn), tally.Of(validate::Verdict::kSkip));
    std::fflush(stdout);
    return tally;
}

}  // namespace

int RunValidate(const std::vector<std::string>& arguments) {
    const ValidateOptions options = Parse(arguments);
    // Plug-ins that can follow the host's clock (Ghostweave reads this
    // once) then render the same frames from the same host times, which
    // the comparisons of shared and solo runs need.
    setenv("FX_DEMO_CLOCK", "1", 1);
    if (options.childFirstCase) {
        return validate::RunGroupHere(options.plugin, options.level, options.childGroup,
                                      *options.childFirstCase);
    }
    // Loaded once here, without GL, so a wrong path or a file that is no
    // plug-in gets the same exit code as in the other commands.
    std::string absolutePath;
    try {
        absolutePath = harness::PluginLibrary(options.plugin).Path();
    } catch (const harness::PluginLoadError& e) {
        throw CommandError(ExitCodeFor(e.Reason()), e.what());
    }

    const std::string program = ThisProgram();
    std::printf("Validating %s at level %d\n\n", absolutePath.c_str(), options.level);
    std::fflush(stdout);
    TextTable summary({"group", "passed", "failed", "warnings", "skipped"});
    for (size_t c = 1; c < 5; ++c) summary.AlignRight(c);
    bool failed = false;
    for (const validate::Group& group : validate::AllGroups()) {
        if (!options.groups.empty() &&
            std::find(options.groups.begin(), options.groups.end(), group.name) == options.groups.end()) {
            continue;
        }
        std::printf("%s: %s\n", group.name, group.summary);
        std::fflush(stdout);
        const validate::GroupReport report = validate::RunGroupInChildren(
            program, {"validate", absolutePath, "--level", std::to_string(options.level),
                      "--child-group", group.name, "--child-first-case"});
        const Tally tally = PrintGroup(group, report);
        failed = failed || tally.Failed();
        summary.AddRow({group.name, std::to_string(tally.Of(validate::Verdict::kPass)),
                        std::to_string(tally.Of(validate::Verdict::kFail) + (tally.error.empty() ? 0 : 1)),
                        std::to_string(tally.Of(validate::Verdict::kWarn)),
                        std::to_string(tally.Of(validate::Verdict::kSkip))});
    }
    summary.Print(stdout);
    std::printf("\n%s\n", failed ? "FAILED" : "PASSED");
    return failed ? kExitValidationFailed : kExitOk;
}

}  // namespace fxrun
