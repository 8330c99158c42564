// fxrun validate: a plug-in driven through every group of checks, each
// group in child processes of its own, one table per group and a summary.
#include <string.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "harness/Error.h"
#include "harness/PluginLibrary.h"
#include "harness/fxrun/Command.h"
#include "harness/fxrun/PluginSession.h"
#include "harness/fxrun/TextTable.h"
#include "harness/fxrun/WineRun.h"
#include "harness/os/HostOS.h"
#include "harness/validate/Budget.h"
#include "harness/validate/GroupProcess.h"
#include "harness/validate/Groups.h"
#include "harness/validate/Report.h"
#include "harness/validate/WindowsDll.h"

namespace fxrun {

namespace {

// Long details wrap badly in a terminal; the whole text is in the child's
// report for anyone who needs it, and the first sentences say what failed.
constexpr size_t kDetailWidth = 160;

struct ValidateOptions {
    std::string plugin;
    int level = 3;
    std::vector<std::string> groups;  // empty: all
    std::string jsonReport;           // --report
    std::string junitReport;          // --junit
    bool strict = false;              // warnings fail too
    bool wine = false;                // a Windows DLL: run it under Wine too
    std::string wineFxrun;            // --wine-fxrun: fxrun.exe to run under Wine
    bool listGroups = false;          // --list-groups: the table, no plug-in
    unsigned hangSeconds = validate::kHangSeconds;  // --hang-seconds
    std::vector<std::string> explicitOptions;  // that only apply to plug-ins that are run
    // Internal: this process is the child that runs one group, or plans
    // the run of those --only names.
    std::string childGroup;
    bool childPlan = false;
    // Its presence, not that of childGroup, is what makes RunValidate act as a child.
    std::optional<size_t> childFirstCase;
    // The default sets no practical limit on the number of cases.
    size_t childCaseCount = SIZE_MAX;
    std::optional<double> childFrameSeconds;
    std::optional<int> childAllowance;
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

// Digits are checked first because std::stoul alone would take "-1" and wrap it round, or read
// "12abc" as 12.
size_t Count(const std::string& option, const std::string& text) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) {
        Usage(option + " takes a number, not '" + text + "'");
    }
    return std::stoul(text);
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
            o.explicitOptions.push_back(name);
        } else if (name == "--only") {
            std::istringstream list(take());
            std::string group;
            while (std::getline(list, group, ',')) {
                if (!validate::FindGroup(group)) {
                    Usage("no group named '" + group + "' (groups: " + GroupNames() + ")");
                }
                o.groups.push_back(group);
            }
            o.explicitOptions.push_back(name);
        } else if (name == "--report") {
            o.jsonReport = take();
        } else if (name == "--junit") {
            o.junitReport = take();
        } else if (name == "--strict") {
            o.strict = true;
        } else if (name == "--hang-seconds") {
            o.hangSeconds = static_cast<unsigned>(std::max<size_t>(1, Count(name, take())));
            o.explicitOptions.push_back(name);
        } else if (name == "--wine") {
            o.wine = true;
        } else if (name == "--wine-fxrun") {
            o.wineFxrun = take();
            o.wine = true;
        } else if (name == "--list-groups") {
            o.listGroups = true;
        } else if (name == "--child-group") {
            o.childGroup = take();
        } else if (name == "--child-first-case") {
            o.childFirstCase = Count(name, take());
        } else if (name == "--child-case-count") {
            o.childCaseCount = Count(name, take());
        } else if (name == "--child-plan") {
            o.childPlan = true;
        } else if (name == "--child-frame-seconds") {
            o.childFrameSeconds = std::stod(take());
        } else if (name == "--child-allowance") {
            o.childAllowance = static_cast<int>(Count(name, take()));
        } else if (name.size() > 1 && name[0] == '-') {
            Usage("unknown option " + name + " (see fxrun help validate)");
        } else {
            positional.push_back(arguments[i]);
        }
    }
    if (o.listGroups) return o;
    if (positional.size() != 1) Usage("takes exactly one plug-in to validate");
    o.plugin = positional[0];
    for (const std::string* file : {&o.jsonReport, &o.junitReport}) {
        if (file->empty()) continue;
        const std::filesystem::path folder = std::filesystem::absolute(*file).parent_path();
        if (!std::filesystem::is_directory(folder)) {
            Usage("no folder " + folder.string() + " to write " + *file + " in");
        }
    }
    return o;
}

std::string ThisProgram() {
    std::string path = hostos::ExecutablePath();
    if (path.empty()) throw CommandError(kExitFailure, "cannot find this program's own path");
    return path;
}

// Cut between characters, never inside one.
std::string Shortened(const std::string& text) {
    if (text.size() <= kDetailWidth) return text;
    // Leaves room for the three dots: 157 bytes and "..." make 160. The limit counts bytes, so
    // accented text shows fewer characters.
    size_t cut = kDetailWidth - 3;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return text.substr(0, cut) + "...";
}

std::string Plural(int n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Gives for example "5 passed, 1 failed, 1 warning, 0 information, 2 repeats of an earlier
// finding"; the part about repeats is left out when there are none.
std::string CountsLine(const validate::Counts& c) {
    return std::to_string(c.passed) + " passed, " + std::to_string(c.failed) + " failed, " +
           Plural(c.warnings, "warning", "warnings") + ", " + std::to_string(c.information) +
           " information" +
           (c.repeats > 0 ? ", " + Plural(c.repeats, "repeat", "repeats") + " of an earlier finding" : "");
}

// Prints the case table, then the advice, then any error that kept the group from running, then
// the counts. A group without rows gets no table but still its error and counts.
void PrintGroup(const validate::Report& report, const validate::GroupRun& group) {
    TextTable table({"case", "result", "fails at", "detail"});
    table.AlignRight(2);
    for (const validate::CaseRow& row : group.report.rows) {
        // Text from the report goes through ForTerminal before it is printed, and the detail is
        // shortened after that, so the cut applies to what is really shown. A row that repeats
        // another names it in place of its detail.
        table.AddRow({validate::ForTerminal(row.name), validate::VerdictName(row.verdict),
                      row.failsFrom == validate::kNeverFails ? "never" : "level " + std::to_string(row.failsFrom),
                      row.sameAs.empty() ? Shortened(validate::ForTerminal(row.detail))
                                         : "same as: " + validate::ForTerminal(row.sameAs)});
    }
    if (!group.report.rows.empty()) table.Print(stdout, "  ");
    // What to do, once per piece of advice, in the order the cases came.
    std::vector<std::string> advice;
    for (const validate::CaseRow& row : group.report.rows) {
        // Rows marked as the same as another add no advice, and equal advice from several rows is
        // printed once.
        if (!row.advice.empty() && row.sameAs.empty() &&
            std::find(advice.begin(), advice.end(), row.advice) == advice.end()) {
            advice.push_back(row.advice);
            std::printf("  to fix: %s\n", validate::ForTerminal(row.advice).c_str());
        }
    }
    if (!group.report.error.empty()) {
        std::printf("  could not run the group: %s\n", validate::ForTerminal(group.report.error).c_str());
    }
    std::printf("  %s: %s\n\n", group.name.c_str(), CountsLine(report.Count(group)).c_str());
    // Shows this group's result while the next group is still running, even when the output goes
    // to a pipe.
    std::fflush(stdout);
}

// Loads the plug-in in this process to learn its path, name, id, API version and type. A file that
// cannot be loaded ends the command here; a plug-in that throws does not.
validate::PluginIdentity Identify(const std::string& path) {
    validate::PluginIdentity identity;
    try {
        harness::PluginLibrary library(path);
        identity.path = library.Path();
        // Code 0 needs neither a context nor code 34.
        if (const auto info = library.Info()) {
            // The fields are fixed-size arrays that may be filled to the last byte without a
            // terminating zero, so the length is bounded by the array.
            identity.name = std::string(info->name, strnlen(info->name, sizeof info->name));
            identity.uniqueId = std::string(info->uniqueId, strnlen(info->uniqueId, sizeof info->uniqueId));
            identity.api = std::to_string(info->apiMajorVersion) + "." + std::to_string(info->apiMinorVersion);
            static const char* kTypes[] = {"effect", "source", "mixer"};
            // Types 0 to 2 have names, so 1 reads "source"; a higher number is shown as it is,
            // which keeps the array index in range.
            identity.type = info->pluginType < 3 ? kTypes[info->pluginType] : std::to_string(info->pluginType);
        }
    } catch (const harness::PluginLoadError& e) {
        throw CommandError(ExitCodeFor(e.Reason()), e.what());
    } catch (const harness::PluginThrew& e) {
        // Validation goes on after a throw, so the groups can still examine the plug-in. The path
        // is worked out from the argument, because the library object may never have been
        // completed.
        identity.path = std::filesystem::absolute(path).lexically_normal().string();
    }
    return identity;
}

void Write(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    // Flushed before the check, so a file that did not open and a full disk both show up here; the
    // destructor would drop a late error silently.
    if (!out.flush()) throw CommandError(kExitFailure, "cannot write " + path);
}

// The summary table, the verdict line and the report files.
int Finish(const validate::Report& report, const ValidateOptions& options) {
    TextTable summary({"group", "passed", "failed", "warnings", "information", "repeats"});
    for (size_t c = 1; c < 6; ++c) summary.AlignRight(c);
    for (const validate::GroupRun& group : report.groups) {
        const validate::Counts c = report.Count(group);
        summary.AddRow({group.name, std::to_string(c.passed), std::to_string(c.failed),
                        std::to_string(c.warnings), std::to_string(c.information),
                        std::to_string(c.repeats)});
    }
    summary.Print(stdout);
    const validate::Counts total = report.Total();
    // The printed verdict and the exit code below come from the same Failed call, so they agree.
    std::printf("\n%s: %s%s\n", report.Failed() ? "FAILED" : "PASSED", CountsLine(total).c_str(),
                options.strict && total.warnings > 0 ? " (--strict: warnings fail)" : "");
    // Written after the table and verdict are printed, so a report that cannot be written does not
    // cost the user the results.
    if (!options.jsonReport.empty()) Write(options.jsonReport, validate::ToJson(report));
    if (!options.junitReport.empty()) Write(options.junitReport, validate::ToJUnit(report));
    return report.Failed() ? kExitValidationFailed : kExitOk;
}

// The options fxrun.exe validate takes from ours.
WineRun ForWine(const ValidateOptions& options) {
    WineRun wine{options.plugin, options.wineFxrun, {"--level", std::to_string(options.level)},
                 options.jsonReport, options.junitReport};
    std::string groups;
    for (const std::string& group : options.groups) groups += (groups.empty() ? "" : ",") + group;
    if (!groups.empty()) wine.options.insert(wine.options.end(), {"--only", groups});
    if (options.strict) wine.options.push_back("--strict");
    if (options.hangSeconds != validate::kHangSeconds) {
        wine.options.insert(wine.options.end(), {"--hang-seconds", std::to_string(options.hangSeconds)});
    }
    return wine;
}

// A Windows DLL on this system: its file checked without running it, then
// with --wine run by the Windows validator under Wine.
int ValidateWindowsDll(const ValidateOptions& options) {
    validate::Report report;
    report.plugin.path = std::filesystem::absolute(options.plugin).lexically_normal().string();
    report.level = options.level;
    report.strict = options.strict;
    validate::GroupRun run{"windows-dll", "the DLL checked without running it: 64-bit, plugMain, imports",
                           validate::CheckWindowsDll(options.plugin)};
    if (options.wine) {
        // The groups run in the Windows build of fxrun under Wine, once the
        // DLL is one a host can load at all; a DLL not run says why.
        const WineRun wine = ForWine(options);
        const bool loadable = std::none_of(run.report.rows.begin(), run.report.rows.end(),
                                           [](const validate::CaseRow& row) { return row.verdict == validate::Verdict::kFail; });
        const std::string missing = WineMissing(wine);
        if (loadable && missing.empty()) return ValidateUnderWine(wine);
        run.report.rows.push_back({"run under Wine", validate::Verdict::kInfo, validate::kContractLevel, 0.0,
                                   !missing.empty() ? missing
                                                    : "not run: a host could not load the DLL (see the rows above)",
                                   {}});
    }
    if (!options.explicitOptions.empty()) {
        std::string given;
        size_t count = 0;
        for (const std::string& option : options.explicitOptions) {
            if (given.find(option) != std::string::npos) continue;
            given += (given.empty() ? "" : " and ") + option;
            ++count;
        }
        run.report.rows.push_back({"options for the groups", validate::Verdict::kInfo, validate::kContractLevel,
                                   0.0,
                                   given + (count == 1 ? " does" : " do") +
                                       " not apply: the DLL is read, not run, and no group runs",
                                   {}});
    }
    std::printf("Validating %s (a Windows DLL)\n\n%s: %s\n", validate::ForTerminal(report.plugin.path).c_str(), run.name.c_str(),
                run.summary.c_str());
    report.Link(run);
    PrintGroup(report, run);
    report.groups.push_back(std::move(run));
    return Finish(report, options);
}

}  // namespace

int RunValidate(const std::vector<std::string>& arguments) {
    const ValidateOptions options = Parse(arguments);
    if (options.listGroups) {
        // For scripts: the name --only takes, the level it runs from, its summary.
        for (const validate::Group& g : validate::AllGroups()) {
            std::printf("%s\t%d\t%s\n", g.name, g.runsFrom, g.summary);
        }
        return kExitOk;
    }
    // Plug-ins that can follow the host's clock (Ghostweave reads this
    // once) then render the same frames from the same host times, which
    // the comparisons of shared and solo runs need.
    hostos::SetEnv("FX_DEMO_CLOCK", "1");
    if (options.childFirstCase) {
        const validate::ChildRun run{options.plugin,           options.level,
                                     *options.childFirstCase,  options.childCaseCount,
                                     options.hangSeconds,      options.childFrameSeconds,
                                     options.childAllowance};
        return options.childPlan ? validate::RunPlanHere(run, options.groups)
                                 : validate::RunGroupHere(run, options.childGroup);
    }
    if (!hostos::LoadsWindowsPlugins() && validate::IsWindowsExecutable(options.plugin)) {
        return ValidateWindowsDll(options);
    }
    if (options.wine && hostos::LoadsWindowsPlugins()) Usage(WineMissing({}));
    // Loaded once here, without GL, so a wrong path or a file that is no
    // plug-in gets the same exit code as in the other commands.
    validate::Report report;
    report.plugin = Identify(options.plugin);
    report.level = options.level;
    report.strict = options.strict;

    const std::string program = ThisProgram();
    std::printf("Validating %s at level %d\n\n", validate::ForTerminal(report.plugin.path).c_str(), options.level);
    std::fflush(stdout);
    std::vector<const validate::Group*> groups;
    std::string names;
    for (const validate::Group& group : validate::AllGroups()) {
        if (options.groups.empty() ||
            std::find(options.groups.begin(), options.groups.end(), group.name) != options.groups.end()) {
            groups.push_back(&group);
            names += (names.empty() ? "" : ",") + std::string(group.name);
        }
    }
    const std::vector<std::string> common = {"validate", report.plugin.path, "--level", std::to_string(options.level),
                                             "--hang-seconds", std::to_string(options.hangSeconds)};
    const auto withCommon = [&](std::vector<std::string> more) {
        more.insert(more.begin(), common.begin(), common.end());
        return more;
    };
    // Where the level has a time budget, the plug-in's frame time is
    // measured once and every group is told it, with its share of the
    // budget when its cases in full would not fit. A plan that failed (the
    // plug-in crashed) leaves every group in full; the identity group then
    // measures, and shows the crash.
    std::map<std::string, std::string> plan;
    if (validate::BudgetSeconds(options.level) > 0.0) {
        plan = validate::RunGroupInChildren(
                   program, withCommon({"--only", names, "--child-plan", "--child-first-case"}), options.level)
                   .told;
    }
    for (const validate::Group* group : groups) {
        std::printf("%s: %s\n", group->name, group->summary);
        std::fflush(stdout);
        std::vector<std::string> arguments = {"--child-group", group->name};
        if (const auto seconds = plan.find("frame-seconds"); seconds != plan.end()) {
            arguments.insert(arguments.end(), {"--child-frame-seconds", seconds->second});
        }
        if (const auto allowance = plan.find("allowance " + std::string(group->name)); allowance != plan.end()) {
            arguments.insert(arguments.end(), {"--child-allowance", allowance->second});
        }
        arguments.push_back("--child-first-case");
        validate::GroupRun run{group->name, group->summary,
                               validate::RunGroupInChildren(program, withCommon(arguments), options.level)};
        report.Link(run);
        PrintGroup(report, run);
        report.groups.push_back(std::move(run));
    }

    return Finish(report, options);
}

}  // namespace fxrun
