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
    return {Verdict::kFail, problems.Text(), problems.Heaviest()};
}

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

Verdict Judged(const CaseResult& result, const Case& c, int level, int& failsFrom) {
    switch (result.blame) {
    case Blame::kContract: failsFrom = kContractLevel; break;
    case Blame::kRobustness: failsFrom = std::max(c.failsFrom, kRobustnessLevel); break;
    case Blame::kCase: failsFrom = c.failsFrom; break;
    }
    if (result.verdict == Verdict::kFail && level < failsFrom) return Verdict::kWarn;
    return result.verdict;
}

const std::vector<Group>& AllGroups() {
    static const std::vector<Group> groups = {
        {"identity", "info records, capabilities and the parameter description", &IdentityCases},
        {"entry-points", "misuse: order, null and stale handles, bad codes, indices and records",
         &EntryPointCases},
        {"parameters", "every parameter at hostile and edge values: valid output, no GL error",
         &ParameterCases},
        {"lifecycle", "instances made, resized and removed: GL objects and memory given back",
         &LifecycleCases},
        {"instances", "two instances, two contexts: output equal to a solo run", &InstanceCases},
        {"reload", "the library loaded and unloaded again, probed before a context exists",
         &ReloadCases},
        {"host-state", "non-default host state: same picture, host state as the contract says",
         &HostStateCases},
        {"sizes", "tiny, huge, thin and padded: render or refuse, never crash or leave errors",
         &SizeCases},
        {"clocks", "host time that stands still, runs back, jumps or is not a number",
         &ClockCases},
        {"threads", "values set and instances made on a second thread while frames render",
         &ThreadCases},
    };
    return groups;
}

const Group* FindGroup(const std::string& name) {
    for (const Group& g : AllGroups()) {
        if (name == g.name) return &g;
    }
    return nullptr;
}

std::optional<Picture> SoloRun(Rig& rig, Problems& problems, int frames) {
    Scene scene(rig, kFrameWidth, kFrameHeight);
    auto instance = rig.Instantiate(problems, scene.Viewport());
    if (!instance) return std::nullopt;
    return rig.Frames(problems, *instance, scene, frames, 0.0, "frame");
}

}  // namespace validate

namespace validate {

Case BaselineCase() {
    return {"at the defaults (the baseline)", [](Rig& rig) {
                return Outcome(rig.Baseline(), "valid output, no GL error, no GL object made per frame");
            }};
}

void AgainstBaseline(Rig& rig, Problems& problems) {
    const Problems& baseline = rig.Baseline();
    for (Kind kind : {Kind::kColour, Kind::kGLError, Kind::kState}) {
        if (baseline.Has(kind)) problems.Drop(kind);
    }
}

}  // namespace validate
