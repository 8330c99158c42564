// Each group runs in child processes of its own, so a plug-in that crashes,
// aborts or hangs fails the case it was in instead of taking the validator
// down. The child is this program again (its path from /proc/self/exe)
// with arguments that name the group and the first case to run; it reports
// each case on its standard output as tab-separated lines:
//
//   count <N>                        cases in the group
//   begin <index> <name>             before a case runs
//   end   <index> <verdict> <detail> after it
//   error <message>                  the group could not even start
//
// A child that dies between begin and end failed that case; a new child
// goes on with the next one.
#pragma once

#include <string>
#include <vector>

#include "harness/validate/Groups.h"

namespace validate {

// The seconds one case may take before its child is ended.
constexpr unsigned kCaseSecondsLimit = 240;

struct CaseRow {
    std::string name;
    Verdict verdict = Verdict::kPass;
    std::string detail;
};

struct GroupReport {
    std::vector<CaseRow> rows;
    // Set when the group could not start (no context, plug-in refused code
    // 34, ...); the rows are then empty.
    std::string error;
};

// Parent side. `childArguments` come after the program path and are
// followed by the first case's index.
GroupReport RunGroupInChildren(const std::string& program,
                               const std::vector<std::string>& childArguments);

// Child side: runs the group's cases from `firstCase` on and writes the
// lines above to the standard output. Returns the exit code.
int RunGroupHere(const std::string& pluginPath, int level, const std::string& group,
                 size_t firstCase);

}  // namespace validate
