// Several instances at once, as in a host's layers and decks: each must
// render exactly what it renders alone, whether they share a context or
// live in two, and whatever happens to the others.
#include "harness/GLContext.h"
#include "harness/validate/Groups.h"

namespace validate {

namespace {

using Pictures = std::vector<Picture>;

// Frames of each run; reduced, one, or two when the second instance goes
// after the first.
int FramesPerRun(const Rig& rig, bool removeSecondEarly = false) {
    if (rig.Levels().reduced) return removeSecondEarly ? 2 : 1;
    return 3 + rig.Levels().level;
}
// Solo runs of the reference: a second run shows it repeats, unless
// reduced, where the rig's own two fresh runs showed it (OutputRepeats).
int SoloRuns(const Rig& rig) { return rig.Levels().reduced ? 1 : 2; }

// Every frame of a solo run from time 0.
std::optional<Pictures> Solo(Rig& rig, Problems& problems, int frames) {
    Scene scene(rig, kFrameWidth, kFrameHeight);
    auto instance = rig.Instantiate(problems, scene.Viewport());
    if (!instance) return std::nullopt;
    Pictures pictures;
    for (int i = 0; i < frames; ++i) {
        auto picture = rig.CheckedFrame(problems, *instance, scene, i * kFrameSeconds, "solo frame");
        if (!picture) return std::nullopt;
        pictures.push_back(std::move(*picture));
    }
    return pictures;
}

void ExpectSame(Problems& problems, const Picture& picture, const Picture& solo,
                const std::string& what) {
    const ImageDifference d = Compare(picture, solo, 0.0f);
    if (d.pixels > 0) problems.Add(what + " differs from the solo run: " + Describe(d));
}

// A plug-in whose pictures do not follow from host time alone cannot be
// compared with a solo run; that is said, not failed.
struct Reference {
    std::optional<Pictures> pictures;
    std::optional<CaseResult> verdict;  // set when there is nothing to compare with
};

constexpr char kNotCompared[] = "two solo runs differ: the output does not follow host time alone";

Reference SoloReference(Rig& rig, Problems& problems, int frames) {
    Reference reference;
    if (!rig.OutputRepeats()) {
        reference.verdict = CaseResult{Verdict::kInfo, kNotCompared};
        return reference;
    }
    reference.pictures = Solo(rig, problems, frames);
    const std::optional<Pictures> again =
        SoloRuns(rig) > 1 ? Solo(rig, problems, frames) : reference.pictures;
    if (!reference.pictures || !again) {
        reference.verdict = Outcome(problems);
        return reference;
    }
    Problems differences;
    for (int i = 0; i < frames; ++i) {
        ExpectSame(differences, (*again)[i], (*reference.pictures)[i], "solo run 2 frame " + std::to_string(i + 1));
    }
    if (!differences.Empty()) reference.verdict = Compared(rig, problems, differences, kNotCompared);
    return reference;
}

// One frame of a participant in a shared run: the context it lives in, its
// own scene and instance.
struct Participant {
    harness::GLContext* context;
    std::unique_ptr<Scene> scene;
    std::unique_ptr<harness::Instance> instance;
};

CaseResult Together(Rig& rig, bool twoContexts, bool removeSecondEarly) {
    Problems problems;
    Reference reference = SoloReference(rig, problems, FramesPerRun(rig, removeSecondEarly));
    if (reference.verdict) return *reference.verdict;
    const Pictures& solo = *reference.pictures;

    std::unique_ptr<harness::GLContext> second;
    std::vector<Participant> participants(2);
    for (size_t p = 0; p < participants.size(); ++p) {
        if (twoContexts && p == 1) second = harness::GLContext::Create();
        participants[p].context = p == 1 && second ? second.get() : &rig.Context();
        participants[p].context->MakeCurrent();
        participants[p].scene = std::make_unique<Scene>(rig, kFrameWidth, kFrameHeight);
        participants[p].instance = rig.Instantiate(problems, participants[p].scene->Viewport());
        if (!participants[p].instance) return Outcome(problems);
    }
    const int frames = static_cast<int>(solo.size());
    Problems differences;
    for (int i = 0; i < frames && problems.Empty() && differences.Empty(); ++i) {
        for (size_t p = 0; p < participants.size(); ++p) {
            Participant& who = participants[p];
            if (!who.instance) continue;
            who.context->MakeCurrent();
            const std::string what = "instance " + std::to_string(p + 1) + " frame " + std::to_string(i + 1);
            auto picture = rig.CheckedFrame(problems, *who.instance, *who.scene, i * kFrameSeconds, what);
            if (picture) ExpectSame(differences, *picture, solo[i], what);
        }
        if (removeSecondEarly && i == 0) {
            participants[1].context->MakeCurrent();
            CheckCall(problems, "removing instance 2", [&] { participants[1].instance.reset(); });
        }
    }
    for (auto it = participants.rbegin(); it != participants.rend(); ++it) {
        it->context->MakeCurrent();
        it->instance.reset();
        it->scene.reset();
    }
    rig.Context();
    return Compared(rig, problems, differences, kNotCompared,
                    std::to_string(frames) + (frames == 1 ? " frame" : " frames") + " each, equal to the solo run");
}

CaseResult Repeatable(Rig& rig) {
    Problems problems;
    Reference reference = SoloReference(rig, problems, FramesPerRun(rig));
    if (reference.verdict) return *reference.verdict;
    return Outcome(problems, "two solo runs are equal");
}

}  // namespace

std::vector<Case> InstanceCases(Rig& rig) {
    const std::vector<SharedWork> repeats = {rig.RepeatsWork()};
    const int frames = FramesPerRun(rig), framesRemoving = FramesPerRun(rig, true);
    const int reference = SoloRuns(rig) * frames, referenceRemoving = SoloRuns(rig) * framesRemoving;
    return Advised(
        {
            Costing({"solo run repeats from host time", &Repeatable}, reference + rig.RecheckFrames(), repeats),
            Costing({"two instances, one context", [](Rig& r) { return Together(r, false, false); }},
                    reference + 2 * frames + rig.RecheckFrames(), repeats),
            Costing({"two instances, two contexts", [](Rig& r) { return Together(r, true, false); }},
                    reference + 2 * frames + rig.RecheckFrames(), repeats),
            // The second instance renders only the first frame.
            Costing({"second instance removed after one frame", [](Rig& r) { return Together(r, false, true); }},
                    referenceRemoving + framesRemoving + 1 + rig.RecheckFrames(), repeats),
        },
        {{"", 0, "keep state per instance, and GL objects per context"}});
}

}  // namespace validate
