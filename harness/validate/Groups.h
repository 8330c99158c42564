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

// kInfo: nothing wrong found, but something could not be judged or is
// worth knowing (not measured, not compared, not applicable).
enum class Verdict { kPass, kFail, kWarn, kInfo };
const char* VerdictName(Verdict verdict);
// "failure", "warning", "information"; empty for a pass.
const char* VerdictClass(Verdict verdict);

// The level from which a problem fails: a broken contract at once, poor
// robustness from kRobustnessLevel; below it, a warning.
constexpr int kContractLevel = 1;
constexpr int kRobustnessLevel = 3;
// The level of a warning that no level makes a failure.
constexpr int kNeverFails = 0;

struct CaseResult {
    CaseResult(Verdict v = Verdict::kPass, std::string d = {}, Blame b = Blame::kCase,
               std::vector<std::string> f = {})
        : verdict(v), detail(std::move(d)), blame(b), findings(std::move(f)) {}
    Verdict verdict = Verdict::kPass;
    std::string detail;
    Blame blame = Blame::kCase;  // of a failure
    std::vector<std::string> findings;  // Problems::Findings of a failure
    std::string advice;  // Problems::Advice, in place of the case's
};
// Fails with the problems' text and their heaviest blame, or passes with
// `passDetail`.
CaseResult Outcome(const Problems& problems, const std::string& passDetail = {});
// Information when nothing else is wrong, the problems otherwise.
CaseResult Note(const Problems& problems, const std::string& note);

// Frames a child process renders once, for the first of its cases that
// needs them (whether the output repeats, the baseline at the defaults).
struct SharedWork {
    std::string name;
    int frames = 0;
};

struct Case {
    std::string name;
    std::function<CaseResult(Rig&)> run;
    // The level from which the problems it finds fail: kContractLevel for
    // what a host keeping the contract does, kRobustnessLevel for a host
    // that breaks it.
    int failsFrom = kContractLevel;
    // Runs first in a process of its own: what earlier cases left in the
    // process (a library kept mapped, a GL loader's state) would change
    // its verdict.
    bool ownProcess = false;
    // The lowest level whose runs have this case: nothing it finds can
    // fail below it.
    int runsFrom = 1;
    // What it costs a slow plug-in, in frames at the standard size (see
    // FramesAt), at the rig's strictness: its own frames, and work its
    // process does once for whichever case needs it first.
    int frames = 0;
    std::vector<SharedWork> sharedWork = {};
    // What to do about a problem it finds (Advised); empty when the
    // problem's own text says it all.
    std::string advice = {};
};
// The same case in a process of its own.
Case OwnProcess(Case c);
// The same case judged as robustness.
Case Robustness(Case c);
// The same case with its cost.
Case Costing(Case c, int frames, std::vector<SharedWork> sharedWork = {});

// One line a plug-in author can act on when a case finds a problem: the
// first whose start of the case name and level match, for each case of a
// group's list.
struct Advice {
    const char* caseStart;  // empty: every case
    int failsFrom;          // the case's Case::failsFrom; 0: either
    const char* text;
};
// Cases with advice of their own keep it.
std::vector<Case> Advised(std::vector<Case> cases, const std::vector<Advice>& advice);

// A case's verdict at a level: failures blamed on robustness fail only
// from kRobustnessLevel (or the case's own later level) and are warnings
// below it. `failsFrom` is set to the level that makes it a failure.
// The level from which the case's own problems, and a crash in it, fail.
int FailsFrom(const Case& c);
Verdict Judged(const CaseResult& result, const Case& c, int level, int& failsFrom);

struct Group {
    const char* name;     // what --only takes
    const char* summary;  // one line for the report and the help text
    int runsFrom;         // the lowest level whose runs have its cases
    std::vector<Case> (*cases)(Rig&);
};

// The rows of GroupTable.h.
const std::vector<Group>& AllGroups();
const Group* FindGroup(const std::string& name);
// The group's cases at the rig's level: below the level it runs from, one
// row that says so.
std::vector<Case> CasesOf(const Group& group, Rig& rig);

// Each group's own file lists its cases for a rig with a function named in
// GroupTable.h.
#define FX_VALIDATE_GROUP(name, cases, runsFrom, summary) std::vector<Case> cases(Rig& rig);
#include "harness/validate/GroupTable.h"
#undef FX_VALIDATE_GROUP
// In the entry-points group: another host's order of calls.
Case OtherHostOrderCase(Rig& rig);

// The verdict of a case that compared pictures: the differences it found
// count only when a fresh run still repeats the plug-in's first one;
// otherwise the pictures were not compared, which `notCompared` says.
CaseResult Compared(Rig& rig, const Problems& problems, const Problems& differences,
                    const std::string& notCompared, const std::string& passDetail = {});

// Shared by groups: runs `frames` frames of a fresh instance at the
// standard size from time 0 and returns the last picture; problems on the
// way are added. Empty when the instance or a frame failed.
std::optional<Picture> SoloRun(Rig& rig, Problems& problems, int frames);

// Cases of the parameters and clocks groups judge their frames against the
// plug-in at its defaults: what is already wrong there is reported once, by
// the baseline case, and left out of every other row.
Case BaselineCase(Rig& rig);
void AgainstBaseline(Rig& rig, Problems& problems);

}  // namespace validate
