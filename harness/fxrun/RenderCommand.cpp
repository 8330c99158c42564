// fxrun render: a clip through a plug-in into files, driven frame by frame
// as a VJ host drives it (host time, beat info, premultiplied frames in
// the host's framebuffer), but on the render's clock instead of the wall
// clock, so the same command gives the same frames.
#include <GL/glew.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "harness/Error.h"
#include "harness/FrameReadback.h"
#include "harness/HostFramebuffer.h"
#include "harness/Instance.h"
#include "harness/Texture.h"
#include "harness/fxrun/Command.h"
#include "harness/fxrun/ParameterSettings.h"
#include "harness/fxrun/PluginSession.h"
#include "harness/fxrun/Progress.h"
#include "harness/fxrun/RenderInput.h"
#include "harness/fxrun/RenderOptions.h"
#include "harness/fxrun/RenderOutputs.h"

namespace fxrun {

namespace {

volatile sig_atomic_t interrupted = 0;

void OnInterrupt(int) {
    interrupted = 1;
}

// Ctrl-C and kill end the render between frames, through the same clean-up
// as an error, instead of leaving temporaries and a running encoder behind.
class InterruptGuard {
public:
    InterruptGuard() {
        struct sigaction action {};
        action.sa_handler = OnInterrupt;
        sigemptyset(&action.sa_mask);
        sigaction(SIGINT, &action, &previousInt_);
        sigaction(SIGTERM, &action, &previousTerm_);
    }
    ~InterruptGuard() {
        sigaction(SIGINT, &previousInt_, nullptr);
        sigaction(SIGTERM, &previousTerm_, nullptr);
    }

private:
    struct sigaction previousInt_ {};
    struct sigaction previousTerm_ {};
};

// An unpacked release keeps the plug-in beside fxrun; a build tree knows
// where it built it.
std::string DefaultPlugin() {
    std::error_code error;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
        const auto beside = self.parent_path() / "Wuq_Ghostweave.so";
        if (std::filesystem::is_regular_file(beside, error)) return beside.string();
    }
#ifdef FXRUN_DEFAULT_PLUGIN
    return FXRUN_DEFAULT_PLUGIN;
#else
    throw CommandError(kExitUsage, "no Wuq_Ghostweave.so beside fxrun: give --plugin PATH");
#endif
}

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
        return RunSweep(options, options.plugin.empty() ? DefaultPlugin() : options.plugin);
    const InputClip clip = OpenInput(options);
    const RenderPlan plan = MakePlan(options, clip);
    RenderOutputs outputs(options, plan);

    // The effect reads this once, when it first renders: from then on its
    // time is the one we send, not the wall clock.
    setenv("FX_DEMO_CLOCK", "1", 1);
    PluginSession session(options.plugin.empty() ? DefaultPlugin() : options.plugin,
                          GLNeed::kRequired);
    harness::PluginLibrary& library = session.Library();
    const harness::PluginDescription description = library.Describe();
    const std::vector<ParameterSetting> settings = ResolveSettings(description, options.settings);

    GLint maxSide = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSide);
    if (maxSide > 0 && (plan.width > uint32_t(maxSide) || plan.height > uint32_t(maxSide))) {
        throw CommandError(kExitUsage, "the size " + std::to_string(plan.width) + "x" +
                                           std::to_string(plan.height) +
                                           " is more than this OpenGL allows (" +
                                           std::to_string(maxSide) + " per side)");
    }

    harness::HostFramebuffer target(plan.width, plan.height);
    harness::Texture input = harness::Texture::FromRGBA8(plan.width, plan.height, nullptr);
    std::unique_ptr<harness::Instance> instance;
    try {
        instance = std::make_unique<harness::Instance>(library, target.Viewport());
    } catch (const harness::Error& e) {
        throw CommandError(kExitPluginRefused, e.what());
    }
    for (const ParameterSetting& s : settings) {
        const bool ok = s.isText ? instance->SetParameterText(s.index, s.text)
                                 : instance->SetParameter(s.index, s.value);
        if (!ok) throw CommandError(kExitBadParameter, "the plug-in refused --set " + s.assignment);
    }
    if (!description.supportsSetTime && !options.quiet) {
        std::fprintf(stderr,
                     "fxrun render: warning: the plug-in does not take host time, so its "
                     "animation runs on its own clock and may differ from run to run\n");
    }
    const std::vector<const harness::Texture*> inputs(harness::InputsPerFrame(description), &input);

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
    auto secondsOf = [&plan](int64_t index) {
        return plan.start + double(index) * double(plan.fps.den) / double(plan.fps.num);
    };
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
            if (interrupted) throw CommandError(kExitFailure, "interrupted; nothing was written");
            if (!source->Next(frame)) break;
            // Files are straight alpha with the top row first; a host hands
            // over premultiplied colour with GL's bottom row first.
            media::Premultiply(frame);
            media::FlipRows(frame);
            input.UploadRGBA8(frame.pixels.data());

            const double seconds = secondsOf(done);
            const double bars = seconds * options.bpm / 240.0;
            instance->SetTime(seconds);
            instance->SetBeatInfo(options.bpm, static_cast<float>(bars - std::floor(bars)));
            target.Clear(0, 0, 0, 0);
            if (!instance->ProcessFrame(target, inputs)) {
                throw CommandError(kExitPluginRefused, "the plug-in failed to render frame " +
                                                           std::to_string(done) + " (code 17)");
            }
            if (readback.Waiting() == 2) writeOldest();
            readback.Queue(target);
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
