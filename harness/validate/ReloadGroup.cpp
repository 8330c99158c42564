// The library loaded, used and unloaded again, as a host does when it
// rescans its plug-in folder, and probed before any context exists, as a
// host does when it scans at start-up.
#include "harness/DynamicLibrary.h"
#include "harness/Error.h"
#include "harness/checks/GLObjectCounts.h"
#include "harness/validate/Groups.h"

namespace validate {

namespace {

// One load of the library: initialised, one instance for a few frames,
// removed, de-initialised, unloaded. The last picture, or empty.
std::optional<Picture> LoadAndRender(Rig& rig, Problems& problems, int frames) {
    harness::PluginLibrary library(rig.PluginPath());
    library.InstallLogCallback();
    if (!library.Initialise()) {
        problems.Add("code 34 answered failure");
        return std::nullopt;
    }
    // Not the rig's scene: that would load the rig's copy of the library,
    // and a library still loaded is never unloaded.
    Scene scene(kFrameWidth, kFrameHeight, harness::InputsPerFrame(library.Describe()));
    std::optional<Picture> picture;
    std::unique_ptr<harness::Instance> instance;
    CheckCall(problems, "instantiate", [&] {
        try {
            instance = std::make_unique<harness::Instance>(library, scene.Viewport());
        } catch (const harness::Error& e) {
            problems.Add(e.what());
        }
    });
    if (instance) {
        picture = rig.Frames(problems, *instance, scene, frames, 0.0, "frame");
        CheckCall(problems, "deinstantiate", [&] { instance->Deinstantiate(); });
    }
    CheckCall(problems, "code 2", [&] { library.Deinitialise(); });
    return picture;
}

// Must come first in its process: the plug-in and the GL entry points
// must not have met a context yet.
CaseResult ProbedBeforeAContext(Rig& rig) {
    Problems problems;
    rig.Unload();
    harness::GLContext::ReleaseCurrent();
    {
        harness::PluginLibrary library(rig.PluginPath());
        library.InstallLogCallback();
        // Asking before a context exists is the host's misuse: a crash
        // here is a robustness problem.
        Step("codes 34 and 18 with no context current", kRobustnessLevel);
        library.Initialise();
        library.Describe();
        try {
            harness::Instance refused(library, {0, 0, kFrameWidth, kFrameHeight});
            problems.Add("an instance was made with no GL context current", Blame::kRobustness);
        } catch (const harness::Error&) {
        }
        Step("code 2 after the attempt with no context", kRobustnessLevel);
        library.Deinitialise();
        // The library stays loaded: a host keeps it, and so keeps whatever
        // the failed attempt remembered.
        Step("codes 34 and 18 once a context exists");
        rig.Context();
        Scene scene(kFrameWidth, kFrameHeight, harness::InputsPerFrame(library.Describe()));
        std::unique_ptr<harness::Instance> instance;
        // Whatever failed without a context must not stay failed.
        if (!library.Initialise()) problems.Add("code 34 failed once a context existed", Blame::kContract);
        try {
            instance = std::make_unique<harness::Instance>(library, scene.Viewport());
        } catch (const harness::Error& e) {
            problems.Add(std::string("once a context existed: ") + e.what(), Blame::kContract);
        }
        if (instance) {
            rig.CheckedFrame(problems, *instance, scene, 0.0, "frame");
            instance.reset();
        }
    }
    return Outcome(problems);
}

int FramesPerLoad(const Rig& rig) { return rig.Levels().reduced ? 1 : 2; }

CaseResult Reloads(Rig& rig) {
    Problems problems;
    // Found with the rig's copy, which must be gone before the loads.
    const bool repeats = rig.OutputRepeats();
    rig.Unload();
    rig.Context();
    const int reloads = rig.Levels().reloads;
    std::optional<Picture> first;
    hostchecks::GLObjectCounts afterFirst;
    for (int i = 0; i < reloads && problems.Empty(); ++i) {
        std::optional<Picture> picture = LoadAndRender(rig, problems, FramesPerLoad(rig));
        if (!picture) break;
        if (i == 0) {
            first = std::move(picture);
            afterFirst = hostchecks::Count();
            continue;
        }
        if (!repeats) continue;
        const ImageDifference d = Compare(*picture, *first, 0.0f);
        if (d.pixels > 0) problems.Add("load " + std::to_string(i + 1) + " renders differently: " + Describe(d));
    }
    const std::vector<std::string> changes = hostchecks::Differences(afterFirst, hostchecks::Count());
    if (!changes.empty()) {
        problems.Add("GL objects after the first load and after the last: " + hostchecks::JoinLines(changes));
    }
    if (harness::DynamicLibrary::IsLoaded(rig.PluginPath())) {
        // glibc never unloads a library that defines a unique global symbol
        // (C++ inline or template statics with default visibility).
        return Note(problems, std::to_string(reloads) +
                                  " loads, but the library stayed mapped after unloading, so each "
                                  "load went on with the first one's globals (unique global symbols "
                                  "keep it; hide them or link with -fno-gnu-unique)");
    }
    return Outcome(problems, std::to_string(reloads) + " loads, unloaded each time");
}

}  // namespace

std::vector<Case> ReloadCases(Rig& rig) {
    return Advised(
        {
            OwnProcess(Costing({"instantiate with no context current, then with one", &ProbedBeforeAContext}, 1)),
            OwnProcess(Costing({"library loaded, used and unloaded again", &Reloads},
                               rig.Levels().reloads * FramesPerLoad(rig), {rig.RepeatsWork()})),
        },
        {{"instantiate with no context", 0, "refuse code 18 with no context current, and load GL once one is"},
         {"", 0, "free process-wide GL objects at code 2; keep globals that must start afresh out of unique symbols"}});
}

}  // namespace validate
