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
    return {Verdict::kFail, problems.Text(), problems.Heaviest(), problems.Findings()};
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

Case Costing(Case c, int frames, std::vector<SharedWork> sharedWork) {
    c.frames = frames;
    c.sharedWork = std::move(sharedWork);
    return c;
}

Case OwnProcess(Case c) {
    c.ownProcess = true;
    return c;
}

std::string AdviceFor(const std::string& group, const Case& c) {
    // The first row whose group, start of the case name and class match.
    struct Row {
        const char* group;
        const char* caseStart;
        int failsFrom;  // 0: either class
        const char* advice;
    };
    static const Row kAdvice[] = {
        {"identity", "", 0, "answer the describe codes consistently: defaults inside their ranges, one value per option"},
        {"entry-points", "null instance handle", 0, "check each instance handle against those you handed out before using it"},
        {"entry-points", "stale instance handle", 0, "check each instance handle against those you handed out before using it"},
        {"entry-points", "foreign instance handle", 0, "check each instance handle against those you handed out before using it"},
        {"entry-points", "retired and unknown codes", 0, "answer FF_FAIL to every code you do not handle"},
        {"entry-points", "parameter index past the end", 0, "answer FF_FAIL for parameter indices past the last"},
        {"entry-points", "option element past the end", 0, "answer FF_FAIL for options past the last"},
        {"entry-points", "option values past the end", 0, "clamp or refuse option values that name no option"},
        {"entry-points", "null struct pointers", 0, "check struct pointers for null before reading them"},
        {"entry-points", "deinstantiate twice", 0, "ignore code 19 for an instance already removed"},
        {"entry-points", "codes 2 then 34", 0, "let code 34 initialise again after code 2"},
        {"entry-points", "frame before any time", 0, "render with a clock of your own until the host sends time and beat"},
        {"entry-points", "another host's call order", 0,
         "depend neither on the order of codes 2, 19 and 34 nor on GL errors you did not cause"},
        {"entry-points", "input record: null record", 0, "refuse a frame whose input record is null, before any GL call"},
        {"entry-points", "input record", 0, "check input records (count, texture name, sizes) before binding or sampling"},
        {"entry-points", "refusals reported", 0, "say why through the host's log callback (SetLogCallback) when you refuse a call"},
        {"parameters", "at the defaults", 0, "make the output at the defaults valid, with no GL error and no GL object made per frame"},
        {"parameters", "", kContractLevel, "keep the output valid over the whole declared range of every parameter"},
        {"parameters", "", 0, "clamp values to the declared range, and take NaN and infinities as the default"},
        {"clocks", "at the defaults", 0, "make the output at the defaults valid, with no GL error and no GL object made per frame"},
        {"clocks", "", 0, "take time that stands still, runs back or is not finite as a paused clock"},
        {"lifecycle", "", 0, "delete every GL object an instance made when it is resized or removed (code 19)"},
        {"instances", "", 0, "keep state per instance, and GL objects per context"},
        {"reload", "instantiate with no context", 0, "refuse code 18 with no context current, and load GL once one is"},
        {"reload", "", 0, "free process-wide GL objects at code 2; keep globals that must start afresh out of unique symbols"},
        {"host-state", "clean state", 0, "give the host its GL state back as it handed it over, with no texture left bound"},
        {"host-state", "", 0, "set the GL state you draw with yourself, and put back what you change to the host's values"},
        {"sizes", "viewport inside", 0, "draw the whole viewport and nothing outside it"},
        {"sizes", "input with padding", 0, "sample inputs only up to width/hardwareWidth and height/hardwareHeight"},
        {"sizes", "", 0, "render every size within the context's limits; refuse larger ones with FF_FAIL"},
        {"threads", "", 0, "guard state the host's threads share; make GL calls only where a context is current"},
    };
    for (const Row& row : kAdvice) {
        if (group == row.group && c.name.rfind(row.caseStart, 0) == 0 &&
            (row.failsFrom == 0 || row.failsFrom == c.failsFrom)) {
            return row.advice;
        }
    }
    return {};
}

int FailsFrom(const Case& c) {
    return std::max(c.failsFrom, c.runsFrom);
}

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
        {"resources", "GL creation calls made to fail one at a time: refuse or go on, no crash, error or leak",
         &ResourceCases},
    };
    return groups;
}

const Group* FindGroup(const std::string& name) {
    for (const Group& g : AllGroups()) {
        if (name == g.name) return &g;
    }
    return nullptr;
}

CaseResult Compared(Rig& rig, const Problems& problems, const Problems& differences,
                    const std::string& notCompared, const std::string& passDetail) {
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
    return Costing({"at the defaults (the baseline)",
                    [](Rig& r) { return Outcome(r.Baseline(), "valid output, no GL error, no GL object made per frame"); }},
                   0, {rig.BaselineWork()});
}

void AgainstBaseline(Rig& rig, Problems& problems) {
    const Problems& baseline = rig.Baseline();
    for (Kind kind : {Kind::kColour, Kind::kGLError, Kind::kState}) {
        if (baseline.Has(kind)) problems.Drop(kind);
    }
}

}  // namespace validate
