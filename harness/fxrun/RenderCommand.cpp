// fxrun render: a clip through a plug-in into files, driven frame by frame
// as a VJ host drives it (host time, beat info, premultiplied frames in
// the host's framebuffer), but on the render's clock instead of the wall
// clock, so the same command gives the same frames.
#include <stdlib.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "harness/Error.h"
#include "harness/FrameReadback.h"
#include "harness/Instance.h"
#include "harness/fxrun/Command.h"
#include "harness/fxrun/HostFrame.h"
#include "harness/fxrun/Interrupt.h"
#include "harness/fxrun/ParameterSettings.h"
#include "harness/fxrun/PluginSession.h"
#include "harness/fxrun/Progress.h"
#include "harness/fxrun/RenderInput.h"
#include "harness/fxrun/RenderOptions.h"
#include "harness/fxrun/RenderOutputs.h"
#include "harness/os/HostOS.h"

namespace fxrun {

namespace {

std::string RateText(const media::Rational& fps) {
    return media::FormatRate(fps) + " fps";
}

void PrintSummary(const RenderPlan& plan, const std::string& pluginName, int64_t frames,
                  double seconds, const RenderOutputs& outputs, const harness::GLContext& context) {
    std::printf("Rendered %lld frames (%ux%u, %s) with %s in %.1f s (%.1f fps)\n",
                static_cast<long long>(frames), plan.width, plan.height,
                RateText(plan.fps).c_str(), pluginName.c_str(), seconds,
                seconds > 0 ? frames / seconds : 0.0);
    for (const auto& [what, path] : outputs.Written()) {
        std::printf("  %-14s %s\n", what.c_str(), path.c_str());
    }
    // Pictures differ slightly from one OpenGL implementation to another.
    std::printf("  %-14s %s, %s\n", "OpenGL", context.RendererString().c_str(),
                context.VersionString().c_str());
    std::fflush(stdout);
}

std::string PluginPath(const RenderOptions& options) {
    return options.plugin.empty() ? DefaultPluginPath() : options.plugin;
}

// The effect reads this once, when it first renders: from then on its time
// is the one we send, not the wall clock.
PluginSession SessionOnTheRenderClock(const RenderOptions& options) {
    hostos::SetEnv("FX_DEMO_CLOCK", "1");
    return PluginSession(PluginPath(options), GLNeed::kRequired);
}

// Made only once the size is known to fit, so a render too large for this
// OpenGL fails before any target is made.
HostFrame FittedHostFrame(const RenderPlan& plan) {
    CheckSizeFits(plan);
    return HostFrame(plan.width, plan.height);
}

// The plug-in as the render drives it: loaded and described, its --set
// values resolved, and one instance drawing into a host framebuffer of the
// render's size.
struct LoadedEffect {
    LoadedEffect(const RenderOptions& options, const RenderPlan& plan)
        : session(SessionOnTheRenderClock(options)),
          description(session.Library().Describe()),
          settings(ResolveSettings(description, options.settings)),
          host(FittedHostFrame(plan)),
          instance(MakeInstance(session.Library(), host.Target(), settings)) {
        if (!description.supportsSetTime && !options.quiet) {
            std::fprintf(stderr,
                         "fxrun render: warning: the plug-in does not take host time, so its "
                         "animation runs on its own clock and may differ from run to run\n");
        }
    }

    PluginSession session;
    const harness::PluginDescription description;
    const std::vector<ParameterSetting> settings;
    HostFrame host;
    std::unique_ptr<harness::Instance> instance;
};

Progress::Mode ProgressMode(const RenderOptions& options) {
    return options.quiet                  ? Progress::Mode::kOff
           : hostos::IsTerminal(stderr)        ? Progress::Mode::kTerminal
           : options.progress             ? Progress::Mode::kLog
                                          : Progress::Mode::kOff;
}

// Every frame `source` gives, up to the plan's length, through the effect
// into `outputs`. The number of frames rendered.
int64_t RenderFrames(LoadedEffect& effect, FrameSource& source, const RenderPlan& plan, float bpm,
                     RenderOutputs& outputs, Progress& progress) {
    const size_t inputCount = harness::InputsPerFrame(effect.description);
    media::Image frame;
    media::Image rendered(plan.width, plan.height);
    // Frame N is read back while the next frames render: it is taken once
    // frame N+2 has rendered (both buffers wait then), the last ones after
    // the loop.
    harness::FrameReadback readback(plan.width, plan.height);
    auto secondsOf = [&plan](int64_t index) { return FrameSeconds(plan, index); };
    int64_t written = 0;
    auto writeOldest = [&] {
        readback.TakeOldest(rendered.pixels);
        media::FlipRows(rendered);
        outputs.Add(written, secondsOf(written), rendered);
        progress.Update(++written);
    };
    int64_t done = 0;
    while (plan.frames < 0 || done < plan.frames) {
        if (InterruptGuard::Interrupted()) {
            throw CommandError(kExitFailure, "interrupted; nothing was written");
        }
        if (!source.Next(frame)) break;
        if (!effect.host.Render(*effect.instance, inputCount, frame, secondsOf(done), bpm)) {
            throw CommandError(kExitPluginRefused, "the plug-in failed to render frame " +
                                                       std::to_string(done) + " (code 17)");
        }
        if (readback.Waiting() == 2) writeOldest();
        readback.Queue(effect.host.Target());
        ++done;
    }
    while (readback.Waiting() > 0) writeOldest();
    return done;
}

// A render of no frames fails; one shorter than the plan says so.
void CheckLength(int64_t done, const InputClip& clip, const RenderPlan& plan) {
    if (done == 0) {
        throw CommandError(kExitBadInput, "no frames to render in " + clip.label +
                                              (plan.start > 0 ? " from --start" : ""));
    }
    if (plan.frames > 0 && done < plan.frames) {
        // A cut-off file decodes up to where it ends; the render is
        // still good, but shorter than the container said.
        std::fprintf(stderr,
                     "fxrun render: warning: %s ended after %lld frames; it promised %lld\n",
                     clip.label.c_str(), static_cast<long long>(done),
                     static_cast<long long>(plan.frames));
    }
}

}  // namespace

int RunRender(const std::vector<std::string>& arguments) {
    InterruptGuard interruptGuard;
    const RenderOptions options = ParseRenderOptions(arguments);
    if (!options.sweepName.empty()) return RunSweep(options, PluginPath(options));
    const InputClip clip = OpenInput(options);
    const RenderPlan plan = MakePlan(options, clip);
    RenderOutputs outputs(options, plan);
    LoadedEffect effect(options, plan);
    std::unique_ptr<FrameSource> source = StartSource(clip, plan);
    outputs.Open();
    Progress progress(ProgressMode(options), plan.frames);
    int64_t done = 0;
    try {
        done = RenderFrames(effect, *source, plan, options.bpm, outputs, progress);
        CheckLength(done, clip, plan);
        outputs.Commit();
    } catch (...) {
        progress.Finish();
        throw;
    }
    progress.Finish();
    if (!options.quiet) {
        PrintSummary(plan, effect.description.name, done, progress.ElapsedSeconds(), outputs,
                     *effect.session.Context());
    }
    return kExitOk;
}

}  // namespace fxrun
