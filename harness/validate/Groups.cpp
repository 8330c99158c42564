#include "harness/validate/Groups.h"

namespace validate {

const char* VerdictName(Verdict verdict) {
    switch (verdict) {
    case Verdict::kPass: return "pass";
    case Verdict::kFail: return "FAIL";
    case Verdict::kWarn: return "warn";
    case Verdict::kSkip: return "skip";
    }
    return "?";
}

CaseResult Outcome(const Problems& problems, const std::string& passDetail) {
    if (problems.Empty()) return {Verdict::kPass, passDetail};
    return {Verdict::kFail, problems.Text()};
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
