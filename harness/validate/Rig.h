// The host side of one validation child process: a GL context, the plug-in
// loaded and described, and frames driven the way a VJ
// host drives them, each call checked for GL errors and changed state.
//
// Everything is made on first use, so a case that must run before the
// context exists or before the plug-in is initialised still can.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ffgl/FFGLABI.h"
#include "harness/GLContext.h"
#include "harness/HostFramebuffer.h"
#include "harness/Instance.h"
#include "harness/PluginDescription.h"
#include "harness/PluginLibrary.h"
#include "harness/Texture.h"
#include "harness/validate/Checks.h"
#include "harness/validate/Levels.h"
#include "harness/validate/Scene.h"

namespace validate {

struct SharedWork;

class Rig {
public:
    Rig(std::string pluginPath, int level);
    ~Rig();

    const Strictness& Levels() const { return strictness_; }
    const std::string& PluginPath() const { return pluginPath_; }
    // Cuts every case to the least frames it needs (Strictness::reduced);
    // before the cases are made.
    void Reduce();

    // The plug-in's time per frame at the standard size, as the parent
    // process measured it once for every group; empty when it did not.
    std::optional<double> FrameSeconds() const { return frameSeconds_; }
    void SetFrameSeconds(double seconds);

    // A context current on this thread, made on first use.
    harness::GLContext& Context();
    // The plug-in loaded with the log callback installed, not initialised.
    harness::PluginLibrary& Loaded();
    // Loaded and initialised (code 34).
    harness::PluginLibrary& Library();
    // Unloads the rig's copy (de-initialising first), for cases that load
    // their own.
    void Unload();
    const harness::PluginDescription& Description();
    // Inputs a process call carries: effects one, mixers two, sources none.
    size_t InputCount();

    // Messages the plug-in wrote through the host's log callback so far.
    static size_t LogMessages();
    // The lines among the latest few logged since LogMessages() was `mark`.
    static std::vector<std::string> LoggedSince(size_t mark);

    // Code 18, checked. Empty when the plug-in refuses, which is a problem
    // unless the case allows it.
    std::unique_ptr<harness::Instance> Instantiate(Problems& problems, const FFGLViewport& viewport,
                                                   bool refusalIsAProblem = true);

    // One host frame: time and beat, the target cleared to transparent and
    // bound with its viewport, code 17, all checked. True when the plug-in
    // answered success.
    bool Frame(Problems& problems, harness::Instance& instance, const harness::HostFramebuffer& target,
               const Inputs& inputs, const HostClock& clock, const std::string& what);
    // Frame, then the output read back and checked as premultiplied colour.
    // Empty when the frame failed.
    std::optional<Picture> CheckedFrame(Problems& problems, harness::Instance& instance,
                                        const Scene& scene, const HostClock& clock,
                                        const std::string& what);
    std::optional<Picture> CheckedFrame(Problems& problems, harness::Instance& instance,
                                        const Scene& scene, double seconds,
                                        const std::string& what) {
        return CheckedFrame(problems, instance, scene, HostClock::At(seconds), what);
    }
    // `count` checked frames from `firstSeconds` on, one frame period apart;
    // the last picture, or empty when a frame failed.
    std::optional<Picture> Frames(Problems& problems, harness::Instance& instance, const Scene& scene,
                                  int count, double firstSeconds, const std::string& what);

    static Picture Read(const harness::HostFramebuffer& target);

    // One instance at the standard size kept across the cases of a group
    // that only change values on it, so each case does not pay for making
    // an instance. Null (with a problem) when the plug-in refuses it.
    harness::Instance* SharedInstance(Problems& problems);
    // The scene it renders into: an RGBA32F target, so values outside
    // 0..1 and NaN stay visible.
    Scene& SharedScene();

    // Whether two fresh instances driven alike from time 0 render the same
    // pictures: only then can pictures of two runs be compared. A plug-in
    // driven by its own clock or randomness does not. The second run's
    // frames come a wall-clock gap apart, so output that follows the wall
    // clock cannot repeat by chance. Found once per process.
    bool OutputRepeats();
    // After a comparison found a difference: whether a fresh run still
    // renders what the first run of OutputRepeats did. A plug-in that
    // drifts with the wall clock more slowly than the gap shows does not,
    // and from then on OutputRepeats says so too.
    bool OutputStillRepeats();
    // Problems of a fresh instance at its defaults over a few ordinary
    // frames: GL errors, changed state, invalid colour, GL objects made on
    // every frame. Found once per process.
    const Problems& Baseline();
    // The frames OutputRepeats and Baseline cost a case that needs them.
    SharedWork RepeatsWork() const;
    SharedWork BaselineWork() const;
    // The frames OutputStillRepeats costs a case whose comparison found a
    // difference, which a case that compares must count as its own.
    int RecheckFrames() const { return RepeatFrames(); }

private:
    // `frames` frames of a fresh instance from time 0, `gapped`: each after
    // a pause; every picture, or empty when something failed.
    std::optional<std::vector<Picture>> FreshRun(int frames, bool gapped);

    // Frames of each run of OutputRepeats, and of Baseline before and
    // after its count of GL objects.
    int RepeatFrames() const;
    int BaselineWarmFrames() const;
    int BaselineCountedFrames() const;

    std::string pluginPath_;
    Strictness strictness_;
    std::optional<double> frameSeconds_;
    std::unique_ptr<harness::GLContext> context_;
    std::unique_ptr<harness::PluginLibrary> library_;
    std::optional<harness::PluginDescription> description_;
    std::unique_ptr<Scene> sharedScene_;
    std::unique_ptr<harness::Instance> sharedInstance_;
    std::optional<bool> outputRepeats_;
    std::vector<Picture> firstRun_;  // of OutputRepeats
    std::optional<Problems> baseline_;
};

// Renders a fresh instance at the standard size: frames to warm up (the
// first compiles and allocates; some drivers compile again on the second),
// then timed ones, and returns the fastest timed frame, which load on the
// machine cannot make faster than the plug-in is. Empty when the instance
// or a frame failed. `frames` counts every frame rendered.
std::optional<double> MeasureFrameSeconds(Rig& rig, Problems& problems, int& frames);
constexpr int kMostMeasuredFrames = 7;

}  // namespace validate
