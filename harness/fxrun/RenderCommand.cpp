// fxrun render: a clip through a plug-in into files, driven frame by frame
// as a VJ host drives it (host time, beat info, premultiplied frames in
// the host's framebuffer), but on the render's clock instead of the wall
// clock, so the same command gives the same frames.
#include <stdlib.h>
#include <unistd.h>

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

}  // namespace

int RunRender(const std::vector<std::string>& arguments) {
    InterruptGuard interruptGuard;
    const RenderOptions options = ParseRenderOptions(arguments);
    if (!options.sweepName.empty())
        return RunSweep(options, options.plugin.empty() ? DefaultPluginPath() : options.plugin);
    const InputClip clip = OpenInput(options);
    const RenderPlan plan = MakePlan(options, clip);
    RenderOutputs outputs(options, plan);

    // The effect reads this once, when it first renders: from then on its
    // time is the one we send, not the wall clock.
    setenv("FX_DEMO_CLOCK", "1", 1);
    PluginSession session(options.plugin.empty() ? DefaultPluginPath() : options.plugin,
                          GLNeed::kRequired);
    harness::PluginLibrary& library = session.Library();
    const harness::PluginDescription description = library.Describe();
    const std::vector<ParameterSetting> settings = ResolveSettings(description, options.settings);

    CheckSizeFits(plan);
    HostFrame host(plan.width, plan.height);
    std::unique_ptr<harness::Instance> instance = MakeInstance(library, host.Target(), settings);
    if (!description.supportsSetTime && !options.quiet) {
        std::fprintf(stderr,
                     "fxrun render: warning: the plug-in does not take host time, so its "
                     "animation runs on its own clock and may differ from run to run\n");
    }
    const size_t inputCount = harness::InputsPerFrame(description);

    std::unique_ptr<FrameSource> source = StartSource(clip, plan);
    outputs.Open();
    const Progress::Mode mode = options.quiet                  ? Progress::Mode::kOff
                                : isatty(STDERR_FILENO)        ? Progress::Mode::kTerminal
                                : options.progress             ? Progress::Mode::kLog
                                                               : Progress::Mode::kOff;
    Progress progress(mode, plan.frames);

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
    try {
        while (plan.frames < 0 || done < plan.frames) {
            if (InterruptGuard::Interrupted()) throw CommandError(kExitFailure, "interrupted; nothing was written");
            if (!source->Next(frame)) break;
            if (!host.Render(*instance, inputCount, frame, secondsOf(done), options.bpm)) {
                throw CommandError(kExitPluginRefused, "the plug-in failed to render frame " +
                                                           std::to_string(done) + " (code 17)");
            }
            if (readback.Waiting() == 2) writeOldest();
            readback.Queue(host.Target());
            ++done;
        }
        while (readback.Waiting() > 0) writeOldest();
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
        outputs.Commit();
    } catch (...) {
        progress.Finish();
        throw;
    }
    progress.Finish();
    if (!options.quiet) {
        PrintSummary(plan, description.name, done, progress.ElapsedSeconds(), outputs,
                     *session.Context());
    }
    return kExitOk;
}

}  // namespace fxrun
