// Instances made, driven, resized and removed over and over, the way a VJ
// host does all evening: every GL object an instance made must be gone
// when it is removed, and memory must stop growing once warmed up.
#include <algorithm>
#include <cstdio>

#include "harness/checks/GLObjectCounts.h"
#include "harness/validate/Budget.h"
#include "harness/validate/Groups.h"
#include "harness/validate/Memory.h"

namespace validate {

namespace {

// Above this, growth over the measured cycles is a leak, not the allocator
// settling; a leaked 64x36 RGBA16F target is small, but a hundred are not.
constexpr double kResidentGrowthLimitMB = 16.0;
// Fewer cycles after warm-up cannot tell a leak from a large plug-in's
// caches and allocator settling (they move resident memory by tens of MB
// once): the growth is then not measured at all.
constexpr int kMeasuredCyclesNeeded = 10;

double Megabytes(int64_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

// `onlyGrowth`: a plug-in may free targets it made lazily for a size it no
// longer renders at; only more objects afterwards is a leak then.
void CompareObjects(Problems& problems, const std::string& when,
                    const hostchecks::GLObjectCounts& before,
                    const hostchecks::GLObjectCounts& after, bool onlyGrowth = false) {
    std::vector<std::string> changes = hostchecks::Differences(before, after);
    if (onlyGrowth) {
        changes.erase(std::remove_if(changes.begin(), changes.end(),
                                     [](const std::string& line) {
                                         return line.find("(+") == std::string::npos;
                                     }),
                      changes.end());
    }
    if (!changes.empty()) problems.Add("GL objects " + when + ": " + hostchecks::JoinLines(changes));
}

CaseResult Cycles(Rig& rig) {
    Problems problems;
    Scene wide(rig, kFrameWidth, kFrameHeight);
    Scene square(rig, 40, 40);
    const hostchecks::GLObjectCounts before = hostchecks::Count();
    const int cycles = rig.Levels().lifecycleCycles;
    // Drivers fill caches of their own over the first cycles (a software
    // renderer's code for each program it compiles again climbs for about
    // ten before it levels off); a leak keeps growing after a quarter of
    // the cycles.
    const int warmUp = std::min(std::max(2, cycles / 4), cycles - 1);
    uint64_t residentAfterWarmUp = 0;
    int done = 0;
    for (int cycle = 0; cycle < cycles && problems.Empty(); ++cycle, ++done) {
        auto instance = rig.Instantiate(problems, wide.Viewport());
        if (!instance) break;
        rig.CheckedFrame(problems, *instance, wide, 0.0, "frame");
        CheckCall(problems, "resize", [&] { instance->Resize(square.Viewport()); });
        rig.CheckedFrame(problems, *instance, square, kFrameSeconds, "frame after a resize");
        CheckCall(problems, "resize back", [&] { instance->Resize(wide.Viewport()); });
        rig.CheckedFrame(problems, *instance, wide, 2 * kFrameSeconds, "frame after resizing back");
        CheckCall(problems, "deinstantiate", [&] { instance->Deinstantiate(); });
        if (cycle + 1 == warmUp) residentAfterWarmUp = ResidentBytes();
    }
    CompareObjects(problems, "before the first instance and after the last",
                   before, hostchecks::Count());
#ifdef __SANITIZE_ADDRESS__
    // Its quarantine keeps freed memory resident for a while.
    return Note(problems, std::to_string(cycles) + " cycles; resident memory not measured: this "
                              "fxrun is built with AddressSanitizer");
#endif
    if (done < cycles) {
        // A problem ended the cycles early: it is the finding, and memory
        // over a few cycles says nothing.
        return Outcome(problems);
    }
    if (cycles - warmUp < kMeasuredCyclesNeeded || residentAfterWarmUp == 0) {
        return Note(problems, std::to_string(cycles) + (cycles == 1 ? " cycle" : " cycles") +
                                  "; resident memory not measured: too few cycles after warm-up to "
                                  "tell a leak from caches (level 3 measures it)");
    }
    const double growth = Megabytes(int64_t(ResidentBytes()) - int64_t(residentAfterWarmUp));
    char detail[96];
    std::snprintf(detail, sizeof detail, "%d cycles, resident memory %+.1f MB after warm-up",
                  cycles, growth);
    if (growth > kResidentGrowthLimitMB) {
        problems.Add(std::string(detail) + " (limit " + std::to_string(int(kResidentGrowthLimitMB)) + " MB)");
    }
    return Outcome(problems, detail);
}

// One instance through many sizes: what a resize frees must match what it
// makes, or every change of output size leaks a target.
const uint32_t kResizes[][2] = {{kFrameWidth, kFrameHeight}, {32, 32}, {100, 20}, {20, 100},
                                {kFrameWidth * 2, kFrameHeight * 2}, {kFrameWidth, kFrameHeight}};

int ResizeRounds(const Rig& rig) { return std::max(1, rig.Levels().lifecycleCycles / 3); }

CaseResult Resizes(Rig& rig) {
    Problems problems;
    std::vector<std::unique_ptr<Scene>> scenes;
    for (const auto& size : kResizes) scenes.push_back(std::make_unique<Scene>(rig, size[0], size[1]));
    auto instance = rig.Instantiate(problems, scenes[0]->Viewport());
    if (!instance) return Outcome(problems);
    rig.CheckedFrame(problems, *instance, *scenes[0], 0.0, "first frame");
    const hostchecks::GLObjectCounts warm = hostchecks::Count();
    const int rounds = ResizeRounds(rig);
    double seconds = kFrameSeconds;
    for (int round = 0; round < rounds && problems.Empty(); ++round) {
        for (const auto& scene : scenes) {
            CheckCall(problems, "resize", [&] { instance->Resize(scene->Viewport()); });
            rig.CheckedFrame(problems, *instance, *scene, seconds, "frame after a resize");
            seconds += kFrameSeconds;
        }
    }
    CompareObjects(problems, "after the first frame and after the resizes", warm, hostchecks::Count(),
                   true);
    return Outcome(problems, std::to_string(rounds * scenes.size()) + " resizes");
}

CaseResult NoFrame(Rig& rig) {
    Problems problems;
    // Counting needs the context and GL's entry points, which the first
    // case of a process may not have made yet.
    rig.Library();
    const hostchecks::GLObjectCounts before = hostchecks::Count();
    {
        auto instance = rig.Instantiate(problems, {0, 0, kFrameWidth, kFrameHeight});
        if (instance) CheckCall(problems, "deinstantiate", [&] { instance->Deinstantiate(); });
    }
    CompareObjects(problems, "around an instance that never rendered", before, hostchecks::Count());
    return Outcome(problems);
}

}  // namespace

std::vector<Case> LifecycleCases(Rig& rig) {
    int resizeFrames = 0;
    for (const auto& size : kResizes) resizeFrames += FramesAt(size[0], size[1]);
    return Advised(
        {
            // Three frames a cycle: before, after and after undoing a resize.
            Costing({"instances made, resized and removed", &Cycles}, 3 * rig.Levels().lifecycleCycles),
            Costing({"one instance through many sizes", &Resizes}, 1 + ResizeRounds(rig) * resizeFrames),
            {"instance removed before its first frame", &NoFrame},
        },
        {{"", 0, "delete every GL object an instance made when it is resized or removed (code 19)"}});
}

}  // namespace validate
