// Host clocks as they come from real hosts: paused transport, scrubbing
// backwards, a jump across a cue, a clock that starts at some huge value,
// and values that are not numbers at all. Each odd clock is followed by an
// ordinary one; every frame must be valid and leave no GL error. A paused,
// scrubbed or cued transport is a host keeping the contract; times and
// tempi that are no numbers or make no sense test robustness.
#include <cmath>
#include <limits>

#include "harness/validate/Groups.h"

namespace validate {

namespace {

using Clocks = std::vector<HostClock>;

HostClock With(double seconds, float bpm, float barPhase) {
    HostClock clock = HostClock::At(seconds);
    clock.bpm = bpm;
    clock.barPhase = barPhase;
    return clock;
}

// An ordinary frame before the odd clocks, unless reduced, and ordinary
// ones after them.
int FirstFrames(const Rig& rig) { return rig.Levels().reduced ? 0 : 1; }
int OrdinaryFrames(const Rig& rig) { return rig.Levels().reduced ? 1 : 2; }

CaseResult Run(Rig& rig, const Clocks& odd) {
    Problems problems;
    Scene scene(rig, kFrameWidth, kFrameHeight, harness::PixelFormat::kRGBA32F);
    auto instance = rig.Instantiate(problems, scene.Viewport());
    if (!instance) return Outcome(problems);
    rig.Frames(problems, *instance, scene, FirstFrames(rig), 0.0, "first frame");
    for (size_t i = 0; i < odd.size(); ++i) {
        rig.CheckedFrame(problems, *instance, scene, odd[i], "odd clock frame " + std::to_string(i + 1));
    }
    rig.Frames(problems, *instance, scene, OrdinaryFrames(rig), 10.0, "ordinary frame");
    AgainstBaseline(rig, problems);
    return Outcome(problems);
}

}  // namespace

std::vector<Case> ClockCases(Rig& rig) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const float fnan = std::numeric_limits<float>::quiet_NaN();
    const float finf = std::numeric_limits<float>::infinity();
    const auto at = [](std::initializer_list<double> seconds) {
        Clocks clocks;
        for (double s : seconds) clocks.push_back(HostClock::At(s));
        return clocks;
    };
    struct Row {
        std::string name;
        Clocks clocks;
        bool contract;
    };
    const std::vector<Row> table = {
        {"time standing still", at({1.0, 1.0, 1.0, 1.0}), true},
        {"time running backwards", at({3.0, 2.9, 2.5, 0.5, 0.0}), true},
        {"time jumping forward and back", at({1.0, 1e6, 1.0, 3600.0}), true},
        {"time near 2^24 s and beyond", at({16777215.0, 16777216.5, 1e12}), true},
        {"negative time", at({-1.0, -0.5, -1e9}), false},
        {"NaN time", at({nan, nan}), false},
        {"infinite time", at({inf, -inf}), false},
        {"NaN and infinite tempo", {With(1.0, fnan, 0.0f), With(1.1, finf, 0.0f), With(1.2, -finf, 0.0f)}, false},
        {"zero and negative tempo", {With(1.0, 0.0f, 0.0f), With(1.1, -120.0f, 0.5f), With(1.2, 1e30f, 0.5f)}, false},
        {"bar phase outside 0..1", {With(1.0, 120.0f, -1.0f), With(1.1, 120.0f, 2.0f), With(1.2, 120.0f, fnan)}, false},
    };
    std::vector<Case> cases = {BaselineCase(rig)};
    for (const Row& row : table) {
        const Clocks copy = row.clocks;
        const Case c = Costing({row.name, [copy](Rig& r) { return Run(r, copy); }},
                               FirstFrames(rig) + int(copy.size()) + OrdinaryFrames(rig), {rig.BaselineWork()});
        cases.push_back(row.contract ? c : Robustness(c));
    }
    return Advised(std::move(cases), {{"", 0, "take time that stands still, runs back or is not finite as a paused clock"}});
}

}  // namespace validate
