// The order of calls of a host that keeps to the letter of the contract
// less than ours does, and that plug-ins meet in the field: it makes an
// instance before it initialises the library, sends code 34 with that
// instance and a viewport record, sets every parameter on every frame,
// leaves a GL error of its own pending before each frame (glEnable of
// GL_TEXTURE_2D, which a core context refuses), hands an instance back to
// a pool and takes it again at a new size while a second one lives on, and
// de-initialises the library (code 2) before each instance's code 19.
// Written as a table of steps, taken in turn.
#include <GL/glew.h>

#include "harness/Error.h"
#include "harness/checks/GLObjectCounts.h"
#include "harness/validate/Groups.h"

namespace validate {

namespace {

// What the steps share: the library as this host loaded it, its two
// instances and the scene each renders into.
struct OtherHost {
    OtherHost(Rig& r, Problems& p) : rig(r), problems(p) {}
    Rig& rig;
    Problems& problems;
    std::optional<Picture> solo;  // the first frame of a solo run, when the output repeats
    std::unique_ptr<harness::PluginLibrary> library;
    std::vector<std::unique_ptr<harness::Instance>> instances;
    std::vector<std::unique_ptr<Scene>> scenes;
    size_t inputs = 0;
    int frame = 0;
    // Frames of the instances each time they render.
    int framesPerStep = 2;
};

void Make(OtherHost& host, uint32_t width, uint32_t height) {
    host.scenes.push_back(std::make_unique<Scene>(width, height, host.inputs));
    std::unique_ptr<harness::Instance> instance;
    CheckCall(host.problems, "instantiate", [&] {
        try {
            instance = std::make_unique<harness::Instance>(*host.library, host.scenes.back()->Viewport());
        } catch (const harness::Error& e) {
            host.problems.Add(e.what());
        }
    });
    host.instances.push_back(std::move(instance));
}

// One frame of every live instance, each preceded by every parameter set
// (to its default) and the host's own GL error.
void Frames(OtherHost& host, int count) {
    const auto& parameters = host.rig.Description().parameters;
    for (int f = 0; f < count; ++f, ++host.frame) {
        for (size_t i = 0; i < host.instances.size(); ++i) {
            harness::Instance* instance = host.instances[i].get();
            if (!instance) continue;
            const Scene& scene = *host.scenes[i];
            const std::string what = "instance " + std::to_string(i + 1) + " frame " + std::to_string(host.frame + 1);
            CheckCall(host.problems, what + ": parameters, time and beat", [&] {
                for (const harness::ParameterDescription& p : parameters) {
                    if (harness::IsStringParameterType(p.type)) {
                        instance->SetParameterText(p.index, p.defaultText);
                    } else {
                        instance->SetParameter(p.index, p.defaultValue);
                    }
                }
                const HostClock clock = HostClock::At(host.frame * kFrameSeconds);
                instance->SetTime(clock.seconds);
                instance->SetBeatInfo(clock.bpm, clock.barPhase);
            });
            scene.target.Clear(0, 0, 0, 0);
            glEnable(GL_TEXTURE_2D);
            bool ok = false;
            CheckCall(host.problems, what, hostchecks::Capture(),
                      [&] { ok = instance->Process(scene.inputs.Pointers(), scene.target.Fbo()); },
                      GL_INVALID_ENUM);
            if (!ok) {
                host.problems.Add(what + " answered failure");
                continue;
            }
            const Picture picture = Rig::Read(scene.target);
            CheckPremultiplied(host.problems, what, picture);
            if (host.frame == 0 && host.solo) {
                const ImageDifference d = Compare(picture, *host.solo, kEightBitTolerance);
                if (d.pixels > 0) host.problems.Add(what + " differs from a solo run's: " + Describe(d));
            }
        }
    }
}

struct Step {
    const char* what;
    void (*run)(OtherHost& host);
};

const Step kSteps[] = {
    {"instantiate before code 34", [](OtherHost& host) { Make(host, kFrameWidth, kFrameHeight); }},
    {"code 34 with an instance and a viewport record", [](OtherHost& host) {
         if (!host.instances[0]) return;
         const FFGLViewport viewport = host.scenes[0]->Viewport();
         FFMixed answer{};
         CheckCall(host.problems, "code 34", [&] {
             answer = host.library->Call(ffgl::kInitialiseV2, ffgl::MixedPointer(&viewport),
                                         host.instances[0]->Id());
         });
         if (!harness::IsSuccess(answer)) host.problems.Add("code 34 with an instance answered failure");
     }},
    {"a second instance", [](OtherHost& host) { Make(host, kFrameWidth, kFrameHeight); }},
    {"frames of both", [](OtherHost& host) { Frames(host, host.framesPerStep); }},
    {"the first instance back to the pool and taken again at 40x40", [](OtherHost& host) {
         if (!host.instances[0]) return;
         host.scenes[0] = std::make_unique<Scene>(40, 40, host.inputs);
         CheckCall(host.problems, "resize to 40x40",
                   [&] { host.instances[0]->Resize(host.scenes[0]->Viewport()); });
         Frames(host, host.framesPerStep);
     }},
    {"code 2 before each instance's code 19", [](OtherHost& host) {
         for (auto& instance : host.instances) {
             if (!instance) continue;
             CheckCall(host.problems, "code 2 then code 19", [&] {
                 host.library->Deinitialise();
                 instance->Deinstantiate();
             });
         }
         host.instances.clear();
     }},
};

int FramesPerStep(const Rig& rig) { return rig.Levels().reduced ? 1 : 2; }

CaseResult OtherHostOrder(Rig& rig) {
    Problems problems;
    OtherHost host{rig, problems};
    host.framesPerStep = FramesPerStep(rig);
    // The reference and the description come from the rig's copy of the
    // library, which is gone before this host loads its own.
    if (rig.OutputRepeats()) host.solo = SoloRun(rig, problems, 1);
    host.inputs = rig.InputCount();
    rig.Description();
    rig.Unload();
    rig.Context();
    const hostchecks::GLObjectCounts before = hostchecks::Count();
    host.library = std::make_unique<harness::PluginLibrary>(rig.PluginPath());
    host.library->InstallLogCallback();
    for (const Step& step : kSteps) {
        step.run(host);
        if (host.instances.size() > 0 && !host.instances[0]) break;
    }
    host.instances.clear();
    host.scenes.clear();
    host.library.reset();
    const std::vector<std::string> left = hostchecks::Differences(before, hostchecks::Count());
    if (!left.empty()) problems.Add("GL objects left after the instances and the library were gone: " +
                                    hostchecks::JoinLines(left), Kind::kObjects);
    return Outcome(problems, host.solo ? "first frame equal to a solo run's" : "");
}

}  // namespace

Case OtherHostOrderCase(Rig& rig) {
    // A solo run's first frame, then both instances twice.
    return Robustness(Costing({"another host's call order", &OtherHostOrder}, 1 + 2 * 2 * FramesPerStep(rig),
                              {rig.RepeatsWork()}));
}

}  // namespace validate
