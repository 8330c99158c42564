// GL resources a plug-in cannot get. A driver runs out of memory, refuses
// a framebuffer or fails a program after an update; a plug-in must then
// refuse the instance or the frame, or go on without what it could not
// make, never crash, leave the host an error, leak or answer success over
// a frame it did not draw.
//
// The host hands the plug-in its own creation entry points (fxrun exports
// them, see harness/checks/GLFaults.h), counts the plug-in's creation calls
// over a short clip, then runs the clip again once per site with that call
// failing. A plug-in that reaches GL some other way (its own dlopen of the
// GL library, say) cannot be tested so, and the group says that.
#include <GL/glew.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>

#include "harness/checks/GLFaults.h"
#include "harness/checks/GLObjectCounts.h"
#include "harness/Error.h"
#include "harness/validate/Groups.h"

namespace validate {

namespace {

using FaultKind = glfaults::Kind;

// Sites tried per kind of call: spread over the clip.
constexpr int kSitesPerKind = 8;
constexpr int kSitesPerKindAtLevel5 = 40;
constexpr uint32_t kResizedSide = 40;
constexpr int kFrames = 4;
constexpr int kResizeBefore = 2;
// The host leaves an error of its own pending before this frame.
constexpr int kHostErrorBefore = 1;

struct Fault {
    FaultKind kind;
    int n;
    bool forGood;
};

struct ClipResult {
    bool refused = false;
    std::vector<std::optional<Picture>> pictures;  // per frame; empty when it failed
    std::vector<glfaults::Call> calls;
    bool madeObjects = false;  // GL objects existed after the first frame that did not before
};

// One call of the host into the plug-in, armed: no GL error left but the
// host's own, which must still be there; the host's state as it was.
void Armed(Problems& problems, const std::string& what, bool hostError,
           const std::function<void()>& call) {
    TakeGLError();
    if (hostError) glEnable(0xFFFF);  // GL_INVALID_ENUM, the host's own
    CheckCall(problems, what, hostchecks::Capture(), [&] {
        {
            glfaults::ArmedScope armed;
            call();
        }
        GLenum error = glGetError();
        if (hostError) {
            if (error != GL_INVALID_ENUM)
                problems.Add(what + " took away the GL error the host had left pending",
                             Kind::kGLError);
            if (error == GL_INVALID_ENUM) error = glGetError();
        }
        if (error != GL_NO_ERROR) {
            char text[64];
            std::snprintf(text, sizeof text, " left GL error 0x%04X", error);
            problems.Add(what + text, Kind::kGLError);
            TakeGLError();
        }
    });
}

ClipResult Clip(Rig& rig, Problems& problems, const std::optional<Fault>& fault) {
    ClipResult result;
    Scene scene(rig, kFrameWidth, kFrameHeight);
    Scene resized(rig, kResizedSide, kResizedSide);
    const hostchecks::GLObjectCounts before = hostchecks::Count();
    glfaults::Reset();
    if (fault) glfaults::FailAt(fault->kind, fault->n, fault->forGood);
    std::unique_ptr<harness::Instance> instance;
    glfaults::SetTag("instantiate");
    Armed(problems, "instantiate", false, [&] {
        try {
            instance = std::make_unique<harness::Instance>(rig.Library(), scene.Viewport());
        } catch (const harness::Error&) {
        }
    });
    result.refused = !instance;
    for (int frame = 0; instance && frame < kFrames; ++frame) {
        const std::string what = "frame " + std::to_string(frame + 1);
        const Scene& now = frame < kResizeBefore ? scene : resized;
        if (frame == kResizeBefore) {
            glfaults::SetTag("resize");
            Armed(problems, "resize", false, [&] { instance->Resize(resized.Viewport()); });
        }
        const HostClock clock = HostClock::At(frame * kFrameSeconds);
        instance->SetTime(clock.seconds);
        instance->SetBeatInfo(clock.bpm, clock.barPhase);
        now.target.Clear(0, 0, 0, 0);
        now.target.Bind();
        glfaults::SetTag(what);
        bool ok = false;
        Armed(problems, what, frame == kHostErrorBefore,
              [&] { ok = instance->Process(now.inputs.Pointers(), now.target.Fbo()); });
        result.pictures.push_back(ok ? std::optional<Picture>(Rig::Read(now.target)) : std::nullopt);
        if (frame == 0) result.madeObjects = !hostchecks::Differences(before, hostchecks::Count()).empty();
    }
    if (instance) {
        glfaults::SetTag("deinstantiate");
        Armed(problems, "deinstantiate", false, [&] { instance->Deinstantiate(); });
        instance.reset();
    }
    result.calls = glfaults::Calls();
    glfaults::Reset();
    const std::vector<std::string> left = hostchecks::Differences(before, hostchecks::Count());
    if (!left.empty())
        problems.Add("GL objects left after the instance was removed: " + hostchecks::JoinLines(left),
                     Kind::kObjects);
    return result;
}

bool Empty(const Picture& picture) {
    for (size_t i = 3; i < picture.rgba.size(); i += 4)
        if (picture.rgba[i] != 0.0f) return false;
    return true;
}

CaseResult RunSite(Rig& rig, const ClipResult& clean, const Fault& fault) {
    Problems problems;
    const ClipResult run = Clip(rig, problems, fault);
    const auto hit = std::find_if(run.calls.begin(), run.calls.end(),
                                  [](const glfaults::Call& c) { return c.failed; });
    if (hit == run.calls.end()) return Note(problems, "the call was not reached this time");
    const std::string site = hit->what + " in " + hit->tag;
    for (size_t frame = 0; frame < run.pictures.size() && frame < clean.pictures.size(); ++frame) {
        if (!run.pictures[frame]) continue;
        const std::string what = "frame " + std::to_string(frame + 1);
        CheckPremultiplied(problems, what, *run.pictures[frame]);
        // Success over a frame with nothing in it, where the clean run drew.
        if (clean.pictures[frame] && !Empty(*clean.pictures[frame]) && Empty(*run.pictures[frame]))
            problems.Add(what + " answered success but drew nothing: a failure reported as success");
    }
    std::string outcome = run.refused ? "instance refused" : "frames";
    if (!run.refused)
        for (const auto& picture : run.pictures) outcome += picture ? " ok" : " failed";
    return Outcome(problems, site + " failed: " + outcome);
}

CaseResult Information(const std::string& text) { return {Verdict::kInfo, text}; }

}  // namespace

std::vector<Case> ResourceCases(Rig& rig) {
    const int level = rig.Levels().level;
    if (!glfaults::Interposed())
        return {{"creation calls made to fail", [](Rig&) {
                     return Information("this fxrun cannot hand a plug-in GL entry points of its own");
                 }}};
    rig.Library();
    Problems ignored;
    const ClipResult clean = Clip(rig, ignored, std::nullopt);
    std::vector<Case> cases;
    cases.push_back({"nothing made to fail", [](Rig& r) {
                         Problems problems;
                         const ClipResult run = Clip(r, problems, std::nullopt);
                         if (run.refused) problems.Add("instance refused");
                         return Outcome(problems, std::to_string(run.calls.size()) + " creation calls");
                     }});
    if (clean.calls.empty()) {
        const std::string why =
            clean.madeObjects
                ? "no GL creation call of the plug-in reached the host's entry points: it reaches GL "
                  "some other way (its own lookup in the GL library), so its failures cannot be "
                  "tried from here"
                : "the plug-in made no GL object: nothing to make fail";
        cases.push_back({"creation calls reached", [why](Rig&) { return Information(why); }});
        return cases;
    }
    const int perKind = level >= 5 ? kSitesPerKindAtLevel5 : kSitesPerKind;
    const auto cleanRun = std::make_shared<ClipResult>(clean);
    for (int k = 0; k < glfaults::kKinds; ++k) {
        const FaultKind kind = static_cast<FaultKind>(k);
        std::vector<const glfaults::Call*> ofKind;
        for (const glfaults::Call& call : clean.calls)
            if (call.kind == kind) ofKind.push_back(&call);
        const int count = static_cast<int>(ofKind.size());
        const int tried = std::min(count, perKind);
        for (int i = 0; i < tried; ++i) {
            const int n = count * i / tried;
            for (bool forGood : {false, true}) {
                // For good, every later call of the kind fails too: the first
                // site says it all.
                if (forGood && i > 0) continue;
                const Fault fault{kind, n, forGood};
                const std::string name = std::string(glfaults::KindName(kind)) + " " +
                                         std::to_string(n + 1) + " of " + std::to_string(count) +
                                         (forGood ? " and all after it" : "") + " (" +
                                         ofKind[size_t(n)]->tag + ")";
                cases.push_back(Robustness({name, [cleanRun, fault](Rig& r) {
                                                return RunSite(r, *cleanRun, fault);
                                            }}));
            }
        }
    }
    return cases;
}

}  // namespace validate
