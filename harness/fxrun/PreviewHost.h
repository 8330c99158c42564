// The preview's plug-in side, in the plug-in's process: the same headless
// context, input, per-frame calls and clock as fxrun render, driven by the
// window's requests. It watches the plug-in file and swaps in a new build
// when it changes, carrying the parameter values over by name.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "harness/Instance.h"
#include "harness/PluginDescription.h"
#include "harness/fxrun/HostFrame.h"
#include "harness/fxrun/PluginFileWatch.h"
#include "harness/fxrun/PluginSession.h"
#include "harness/fxrun/PreviewChannel.h"
#include "harness/fxrun/RenderInput.h"
#include "harness/fxrun/RenderOptions.h"
#include "harness/fxrun/RenderOutputs.h"

namespace fxrun {

// A plug-in file loaded from a private copy, so a build that rewrites the
// file in place cannot pull the code from under the running instance, and
// so the next build loads beside the current one instead of coming back as
// the library already loaded under that name.
class PluginCopies {
public:
    // Throws CommandError(kExitFailure) when no private folder can be made.
    explicit PluginCopies(std::string watched);
    ~PluginCopies();
    // A new copy of the watched file, or the watched path itself when it
    // cannot be copied (so loading it fails with the loader's own words).
    std::string Take();
    // Messages about a copy name the watched file instead.
    std::string Rename(const std::string& message, const std::string& copy) const;
    const std::string& Watched() const { return watched_; }

private:
    std::string watched_;
    std::string folder_;
    int taken_ = 0;
};

struct PreviewSetup {
    RenderOptions options;
    InputClip clip;
    RenderPlan plan;  // plan.frames is --frames, or negative: until quit
    bool camera = false;
    std::unique_ptr<PluginCopies> copies;
    std::unique_ptr<PluginSession> session;
    harness::PluginDescription description;
    std::unique_ptr<HostFrame> host;
    std::unique_ptr<harness::Instance> instance;
    std::unique_ptr<RenderOutputs> recording;  // --record, opened
};

// Everything before the first frame, as render does it: the input, the
// plan, the recording (opened), the plug-in loaded from a copy, described,
// and its instance with the --set values. Throws CommandError with
// render's message and exit code.
PreviewSetup LoadPreviewSetup(const RenderOptions& options);
// render's plan, with plan.frames --frames or negative (until quit).
RenderPlan PreviewPlan(const RenderOptions& options, const InputClip& clip);
// A video device, read as a camera.
bool IsCamera(const std::string& path);

class ParentLink;
// The plug-in process of a preview (PreviewPluginProcess.cpp): talks with
// the window over `link` until it quits; returns the exit code.
int RunPreviewPluginProcess(ParentLink& link, const std::vector<std::string>& arguments);

class PreviewHost {
public:
    // `restore`: values to start from instead of the defaults and --set,
    // carried over by name as a reload carries them (a restart after a
    // crash starts from the panel's values).
    PreviewHost(PreviewSetup setup, PreviewChannel& channel,
                std::vector<PreviewParameter> restore = {});
    ~PreviewHost();
    // The thread's body: makes the context current here and runs until a
    // quit request, --frames, or an error (reported through Finish()).
    void Run();

private:
    void Loop();
    void Apply(const PreviewRequest& request);
    void RenderOne();
    void Reload();
    void CheckWatchedFile();
    std::vector<PreviewParameter> CurrentParameters() const;
    void PublishParameters();
    // What `values` held, by name, set on the running instance.
    void CarryOver(const std::vector<PreviewParameter>& values);
    void WriteScreenshot(const std::string& path, bool mayReplace);
    void Say(const std::string& line);

    PreviewSetup setup_;
    PreviewChannel& channel_;
    std::unique_ptr<FrameSource> source_;
    size_t inputCount_ = 0;
    uint64_t generation_ = 0;
    std::unique_ptr<PluginFileWatch> watch_;
    PreviewStatus status_;

    int64_t rendered_ = 0;  // frames so far; the next one's number
    media::Image input_;
    std::vector<uint8_t> lastPixels_;  // the newest frame, premultiplied, bottom-up
    std::vector<PreviewParameter> restore_;
    struct Screenshot {
        std::string path;
        bool mayReplace;
    };
    std::vector<Screenshot> screenshots_;  // wait for the next frame
    std::vector<uint32_t> eventsToClear_;   // events go back to 0 after one frame
    bool paused_ = false;
    int steps_ = 0;
    bool quit_ = false;
    bool reloadNow_ = false;
    // GL objects before the last reload, counted again after the new
    // build's first frame.
    std::optional<int> objectsBeforeReload_;
    // Frames are due at origin + (n - originFrame) / (fps * speed).
    double originSeconds_ = 0.0;
    int64_t originFrame_ = 0;
    double rateWindowStart_ = 0.0;
    int64_t rateWindowFrames_ = 0;
    // GPU time, where the driver's timer queries can be believed.
    bool gpuTimerHonest_ = false;
    uint32_t timerQuery_ = 0;
    bool timerPending_ = false;
    uint64_t timerStart_ = 0;
};

}  // namespace fxrun
