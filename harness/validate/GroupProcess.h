// Each group runs in child processes of its own, so a plug-in that crashes,
// aborts or hangs fails the case it was in instead of taking the validator
// down. The child is this program again (its path from /proc/self/exe)
// with arguments that name the group and the first case to run; it reports
// each case on its standard output as tab-separated lines:
//
//   count <N>                        cases in the group
//   begin <index> <fails-from> <name> <advice>
//                                    before a case runs, with the level from
//                                    which a crash in it is a failure and
//                                    what to do about one
//   step  ...                      see OnCrash
//   finding <index> <finding>        one per finding of a problem, before
//   end   <index> <verdict> <fails-from> <seconds> <advice> <detail>
//                                    after it
//   error <message>                  the group could not even start
//   tell  <key> <value>              see Tell
//
// A child that dies between begin and end failed that case; a new child
// goes on with the next one.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "harness/validate/Groups.h"

namespace validate {

// The seconds a case may go without progress (a call into the plug-in
// begun or ended) before its child is ended as hung, unless frames of
// the plug-in are slower than a tenth of it.
constexpr unsigned kHangSeconds = 60;

struct CaseRow {
    CaseRow() = default;
    CaseRow(std::string n, Verdict v, int level, double s, std::string d, std::string a,
            std::vector<std::string> f = {})
        : name(std::move(n)), verdict(v), failsFrom(level), seconds(s), detail(std::move(d)),
          advice(std::move(a)), findings(std::move(f)) {}
    std::string name;
    Verdict verdict = Verdict::kPass;
    int failsFrom = kContractLevel;  // the level that makes its problem a failure
    double seconds = 0.0;
    std::string detail;
    std::string advice;  // what to do about a problem; empty for a pass
    // What a warning or failure found (Problems::Findings); never empty
    // for one.
    std::vector<std::string> findings;
    // Set by the report: the finding's number, and for a row that shows
    // only what an earlier row found, that row ("group: case").
    int finding = -1;
    std::string sameAs;
};

struct GroupReport {
    std::vector<CaseRow> rows;
    // Set when the group could not start (no context, plug-in refused code
    // 34, ...); the rows are then empty.
    std::string error;
    // What the cases told the parent (Tell), by key.
    std::map<std::string, std::string> told;
};

// Parent side. `childArguments` come after the program path and are
// followed by the first case's index; `level` judges crashes.
GroupReport RunGroupInChildren(const std::string& program,
                               const std::vector<std::string>& childArguments, int level);

// What the parent tells a child process.
struct ChildRun {
    std::string pluginPath;
    int level = 1;
    size_t firstCase = 0;
    size_t caseCount = SIZE_MAX;
    unsigned hangSeconds = kHangSeconds;
    std::optional<double> frameSeconds;  // the plug-in's, as the planning child measured it
    std::optional<int> allowance;        // frames the group may render (Budget.h)
};

// Child side: runs the group's cases from `firstCase` on (at most
// `caseCount` of them) and writes the lines above to the standard output.
// Returns the exit code.
int RunGroupHere(const ChildRun& run, const std::string& group);
// The child that plans a run of `groups` before them (PlanningCases).
int RunPlanHere(const ChildRun& run, const std::vector<std::string>& groups);

// From a running case to the parent: a value the parent reads from
// GroupReport::told. Keys and values are one line each.
void Tell(const std::string& key, const std::string& value);

}  // namespace validate
