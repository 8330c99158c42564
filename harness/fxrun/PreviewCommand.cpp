// fxrun preview: a plug-in live in a window, with a panel for its
// parameters, that follows rebuilds of the plug-in file. The plug-in runs
// in a process of its own (this program again, PreviewPluginProcess.cpp)
// with the same code and clock as fxrun render's (HostFrame,
// FrameSeconds), in the same kind of headless context; its frames come
// back through shared memory and the window only shows them, so a plug-in
// that crashes or hangs leaves the window and its panel alive.
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ffgl/FFGLABI.h"
#include "harness/fxrun/Command.h"
#include "harness/fxrun/Interrupt.h"
#include "harness/fxrun/PluginProcess.h"
#include "harness/fxrun/PluginSession.h"
#include "harness/fxrun/PreviewChannel.h"
#include "harness/fxrun/PreviewHost.h"
#include "harness/fxrun/PreviewSupervisor.h"
#include "harness/fxrun/PreviewWindow.h"
#include "harness/fxrun/RenderInput.h"
#include "harness/fxrun/RenderOptions.h"
#include "harness/media/PendingFiles.h"

namespace fxrun {

int RunPreview(const std::vector<std::string>& arguments) {
    if (std::unique_ptr<ParentLink> link = ParentLink::Open()) {
        return RunPreviewPluginProcess(*link, arguments);
    }
    InterruptGuard interruptGuard;
    const RenderOptions options = ParsePreviewOptions(arguments);
    InputClip clip = OpenInput(options);
    if (IsCamera(options.input)) clip.label = "camera " + options.input;
    const RenderPlan plan = PreviewPlan(options, clip);
    if (!options.screenshot.empty() && !options.overwrite &&
        media::PathExists(options.screenshot)) {
        throw CommandError(kExitOutputExists, "the output " + options.screenshot +
                                                  " exists already (--overwrite replaces it)");
    }
    PreviewWindow::ConnectDisplay();
    struct Disconnect {
        ~Disconnect() { PreviewWindow::Disconnect(); }
    } disconnect;

    PreviewChannel channel;
    PreviewSupervisor supervisor(arguments,
                                 options.plugin.empty() ? DefaultPluginPath() : options.plugin,
                                 plan, channel);
    const PluginProcessReady& ready = supervisor.Ready();
    PreviewWindowInfo info;
    info.pluginName = ready.pluginName;
    // A source makes its pictures: there is no input to name.
    if (ready.pluginType != ffgl::kSource) info.inputLabel = clip.label;
    info.width = plan.width;
    info.height = plan.height;
    info.rate = media::FormatRate(plan.fps) + " fps";
    info.renderer = ready.renderer;
    info.screenshot = options.screenshot;
    info.overwrite = options.overwrite;
    auto window = std::make_unique<PreviewWindow>(info);
    if (!options.quiet) {
        std::fprintf(stderr, "fxrun preview: %s, %ux%u at %s (Esc quits)\n",
                     info.Title().c_str(), info.width, info.height, info.rate.c_str());
    }
    std::thread plugin([&supervisor] { supervisor.Run(); });
    window->Run(channel);
    plugin.join();
    window.reset();
    int code = kExitOk;
    std::string message;
    channel.Finished(code, message);
    if (code != kExitOk) throw CommandError(static_cast<ExitCode>(code), message);
    return kExitOk;
}

}  // namespace fxrun
