/*
 * Turns what the cases found into verdicts, and the group table into lists of cases to run. A case
 * collects its problems, Outcome, Note or Compared makes a result of them, and Judged later weighs
 * that result against the run's level, so a case itself never needs to know whether its failure
 * ends up a warning. The rest wraps cases with level, cost, process and advice, or renders the
 * runs that several groups compare against.
 */
#include "harness/validate/Groups.h"

#include <algorithm>

namespace validate {

const char* VerdictName(Verdict verdict) {
    switch (verdict) {
    case Verdict::kPass: return "pass";
    case Verdict::kFail: return "FAIL";
    case Verdict::kWarn: return "warn";
    case Verdict::kInfo: return "info";
    }
    return "?";
}

const char* VerdictClass(Verdict verdict) {
    switch (verdict) {
    case Verdict::kPass: return "";
    case Verdict::kFail: return "failure";
    case Verdict::kWarn: return "warning";
    case Verdict::kInfo: return "information";
    }
    return "";
}

CaseResult Outcome(const Problems& problems, const std::string& passDetail) {
    if (problems.Empty()) return {Verdict::kPass, passDetail};
    CaseResult result{Verdict::kFail, problems.Text(), problems.Heaviest(), problems.Findings()};
    result.advice = problems.Advice();
    return result;
}

// A note never hides a problem: with any present the verdict is a failure and the note only ends
// its detail.
CaseResult Note(const Problems& problems, const std::string& note) {
    if (problems.Empty()) return {Verdict::kInfo, note};
    CaseResult result = Outcome(problems);
    result.detail += "; " + note;
    return result;
}

Case Robustness(Case c) {
    c.failsFrom = std::max(c.failsFrom, kRobustnessLevel);
    return c;
}

Case Costing(Case c, int frames, std::vector<SharedWork> sharedWork) {
    c.frames = frames;
    c.sharedWork = std::move(sharedWork);
    return c;
}

Case OwnProcess(Case c) {
    c.ownProcess = true;
    return c;
}

std::vector<Case> Advised(std::vector<Case> cases, const std::vector<Advice>& advice) {
    for (Case& c : cases) {
        if (!c.advice.empty()) continue;
        for (const Advice& row : advice) {
            // rfind with position 0 is a prefix test, so an empty caseStart matches every name.
            // The first match wins, so such a catch-all row belongs last.
            if (c.name.rfind(row.caseStart, 0) == 0 && (row.failsFrom == 0 || row.failsFrom == c.failsFrom)) {
                c.advice = row.text;
                break;
            }
        }
    }
    return cases;
}

int FailsFrom(const Case& c) {
    return std::max(c.failsFrom, c.runsFrom);
}

// For example, a failure blamed on robustness in a case with failsFrom 1 and runsFrom 1 gets level
// 3: a warning at level 2, a failure at 3. A cosmetic one returns early, so the runsFrom maximum
// cannot lift its kNeverFails.
Verdict Judged(const CaseResult& result, const Case& c, int level, int& failsFrom) {
    switch (result.blame) {
    case Blame::kContract: failsFrom = kContractLevel; break;
    case Blame::kRobustness: failsFrom = std::max(c.failsFrom, kRobustnessLevel); break;
    case Blame::kCase: failsFrom = c.failsFrom; break;
    case Blame::kCosmetic:
        failsFrom = kNeverFails;
        return result.verdict == Verdict::kFail ? Verdict::kWarn : result.verdict;
    }
    failsFrom = std::max(failsFrom, c.runsFrom);
    if (result.verdict == Verdict::kFail && level < failsFrom) return Verdict::kWarn;
    return result.verdict;
}

const std::vector<Group>& AllGroups() {
    // Built once and kept for the whole process, so the pointers FindGroup hands out stay valid.
    static const std::vector<Group> groups = {
#define FX_VALIDATE_GROUP(name, cases, runsFrom, summary) {name, summary, runsFrom, &cases},
#include "harness/validate/GroupTable.h"
#undef FX_VALIDATE_GROUP
    };
    return groups;
}

const Group* FindGroup(const std::string& name) {
    for (const Group& g : AllGroups()) {
        if (name == g.name) return &g;
    }
    return nullptr;
}

std::vector<Case> CasesOf(const Group& group, Rig& rig) {
    if (rig.Levels().level >= group.runsFrom) return group.cases(rig);
    const std::string from = "runs from level " + std::to_string(group.runsFrom);
    // The text is captured by value because the case runs after this function has returned.
    return {{"not at this level", [from](Rig&) { return CaseResult{Verdict::kInfo, from}; }}};
}

CaseResult Compared(Rig& rig, const Problems& problems, const Problems& differences,
                    const std::string& notCompared, const std::string& passDetail) {
    // The repeat check is asked for only when pictures differ. If it fails, the differences are
    // dropped but the other problems still count.
    if (!differences.Empty() && !rig.OutputStillRepeats()) return Note(problems, notCompared);
    Problems all = problems;
    all.Append(differences);
    return Outcome(all, passDetail);
}

std::optional<Picture> SoloRun(Rig& rig, Problems& problems, int frames) {
    Scene scene(rig, kFrameWidth, kFrameHeight);
    auto instance = rig.Instantiate(problems, scene.Viewport());
    if (!instance) return std::nullopt;
    return rig.Frames(problems, *instance, scene, frames, 0.0, "frame");
}

}  // namespace validate

namespace validate {

Case BaselineCase(Rig& rig) {
    // Its own cost is 0 frames because the rendering is counted as shared work.
    Case c = Costing({"at the defaults (the baseline)",
                      [](Rig& r) { return Outcome(r.Baseline(), "valid output, no GL error, no GL object made per frame"); }},
                     0, {rig.BaselineWork()});
    c.advice = "make the output at the defaults valid, with no GL error and no GL object made per frame";
    return c;
}

void AgainstBaseline(Rig& rig, Problems& problems) {
    const Problems& baseline = rig.Baseline();
    for (Kind kind : {Kind::kColour, Kind::kGLError, Kind::kState}) {
        // Matching is by kind: a baseline with a GL error removes every GL error here, while kinds
        // it lacks stay.
        if (baseline.Has(kind)) problems.Drop(kind);
    }
}

}  // namespace validate
