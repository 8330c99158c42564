// The validator's groups of cases. Each group is a function that lists its
// cases for a plug-in at a strictness level; the list must come out the
// same every time it is made for the same plug-in and level, because a
// child process that crashed is restarted at the case after the crash.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "harness/validate/Checks.h"
#include "harness/validate/Rig.h"

namespace validate {

enum class Verdict { kPass, kFail, kWarn, kSkip };
const char* VerdictName(Verdict verdict);

struct CaseResult {
    Verdict verdict = Verdict::kPass;
    std::string detail;
};
// Fails with the problems' text, or passes with `passDetail`.
CaseResult Outcome(const Problems& problems, const std::string& passDetail = {});

struct Case {
    std::string name;
    std::function<CaseResult(Rig&)> run;
};

struct Group {
    const char* name;     // what --only takes
    const char* summary;  // one line for the report and the help text
    std::vector<Case> (*cases)(Rig&);
};

const std::vector<Group>& AllGroups();
const Group* FindGroup(const std::string& name);

std::vector<Case> IdentityCases(Rig& rig);
std::vector<Case> EntryPointCases(Rig& rig);
std::vector<Case> ParameterCases(Rig& rig);
std::vector<Case> LifecycleCases(Rig& rig);
std::vector<Case> InstanceCases(Rig& rig);
std::vector<Case> ReloadCases(Rig& rig);
std::vector<Case> HostStateCases(Rig& rig);
std::vector<Case> SizeCases(Rig& rig);
std::vector<Case> ClockCases(Rig& rig);

// Shared by groups: runs `frames` frames of a fresh instance at the
// standard size from time 0 and returns the last picture; problems on the
// way are added. Empty when the instance or a frame failed.
std::optional<Picture> SoloRun(Rig& rig, Problems& problems, int frames);

}  // namespace validate
