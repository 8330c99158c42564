// fxrun preview: a plug-in live in a window, with a panel for its
// parameters, that follows rebuilds of the plug-in file. The frames come
// from the same code and clock as fxrun render's (HostFrame, FrameSeconds),
// in the same kind of headless context, on a thread of their own; the
// window only shows them.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "harness/Error.h"
#include "harness/fxrun/Command.h"
#include "harness/fxrun/HostFrame.h"
#include "harness/fxrun/Interrupt.h"
#include "harness/fxrun/ParameterSettings.h"
#include "harness/fxrun/PluginSession.h"
#include "harness/fxrun/PreviewChannel.h"
#include "harness/fxrun/PreviewHost.h"
#include "harness/fxrun/PreviewWindow.h"
#include "harness/fxrun/RenderInput.h"
#include "harness/fxrun/RenderOptions.h"
#include "harness/fxrun/RenderOutputs.h"
#include "harness/media/PendingFiles.h"

namespace fxrun {

namespace {

// Plug-ins print their shader compile logs on the standard output. While
// the window is open, those lines also go to its log pane; they still reach
// the terminal as before.
class StandardOutputCapture {
public:
    explicit StandardOutputCapture(PreviewChannel& channel) : channel_(channel) {
        int ends[2];
        std::fflush(stdout);
        if (pipe2(ends, O_CLOEXEC) != 0) return;
        original_ = dup(STDOUT_FILENO);
        if (original_ < 0 || dup2(ends[1], STDOUT_FILENO) < 0) {
            close(ends[0]);
            close(ends[1]);
            if (original_ >= 0) close(original_);
            original_ = -1;
            return;
        }
        close(ends[1]);
        reader_ = std::thread([this, from = ends[0]] { Read(from); });
    }
    ~StandardOutputCapture() {
        if (original_ < 0) return;
        std::fflush(stdout);
        dup2(original_, STDOUT_FILENO);  // the pipe's last write end closes: the reader ends
        reader_.join();
        close(original_);
    }

private:
    void Read(int from) {
        std::string line;
        char buffer[4096];
        ssize_t n;
        while ((n = read(from, buffer, sizeof buffer)) > 0) {
            [[maybe_unused]] ssize_t written = write(original_, buffer, size_t(n));
            line.append(buffer, size_t(n));
            for (size_t end; (end = line.find('\n')) != std::string::npos; line.erase(0, end + 1)) {
                channel_.Log(line.substr(0, end));
            }
        }
        if (!line.empty()) channel_.Log(line);
        close(from);
    }

    PreviewChannel& channel_;
    int original_ = -1;
    std::thread reader_;
};

bool IsCamera(const std::string& path) {
    return path.rfind("/dev/video", 0) == 0;
}

}  // namespace

int RunPreview(const std::vector<std::string>& arguments) {
    InterruptGuard interruptGuard;
    PreviewSetup setup;
    setup.options = ParsePreviewOptions(arguments);
    const RenderOptions& options = setup.options;
    setup.clip = OpenInput(options);
    setup.camera = IsCamera(options.input);
    if (setup.camera) setup.clip.label = "camera " + options.input;
    setup.plan = MakePlan(options, setup.clip);
    // Live: until Esc, the clip over and over. --frames N: N frames, then quit.
    setup.plan.frames = options.frames.value_or(-1);
    setup.plan.limited = options.frames.has_value();
    if (!options.output.empty()) {
        setup.recording = std::make_unique<RenderOutputs>(options, setup.plan);
    }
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
    StandardOutputCapture capture(channel);
    harness::PluginLibrary::SetLogSink([&channel](const std::string& message) {
        std::fprintf(stderr, "plug-in: %s\n", message.c_str());
        channel.Log("plug-in: " + message);
    });

    setenv("FX_DEMO_CLOCK", "1", 1);
    setup.copies = std::make_unique<PluginCopies>(
        options.plugin.empty() ? DefaultPluginPath() : options.plugin);
    const std::string copy = setup.copies->Take();
    try {
        setup.session = std::make_unique<PluginSession>(copy, GLNeed::kRequired);
        setup.description = setup.session->Library().Describe();
        const std::vector<ParameterSetting> settings =
            ResolveSettings(setup.description, options.settings);
        CheckSizeFits(setup.plan);
        setup.host = std::make_unique<HostFrame>(setup.plan.width, setup.plan.height);
        setup.instance = MakeInstance(setup.session->Library(), setup.host->Target(), settings);
    } catch (const CommandError& e) {
        throw CommandError(e.Code(), setup.copies->Rename(e.what(), copy));
    }
    if (!setup.description.supportsSetTime && !options.quiet) {
        std::fprintf(stderr,
                     "fxrun preview: warning: the plug-in does not take host time, so its "
                     "animation runs on its own clock\n");
    }
    if (setup.recording) setup.recording->Open();

    PreviewWindowInfo info;
    info.inputLabel = setup.clip.label;
    info.width = setup.plan.width;
    info.height = setup.plan.height;
    info.rate = media::FormatRate(setup.plan.fps) + " fps";
    info.renderer = setup.session->Context()->RendererString();
    info.screenshot = options.screenshot;
    // The plug-in's context moves to its own thread.
    harness::GLContext::ReleaseCurrent();
    std::unique_ptr<PreviewWindow> window;
    try {
        window = std::make_unique<PreviewWindow>(info);
    } catch (...) {
        // The plug-in is removed with its own context current, as always.
        setup.session->Context()->MakeCurrent();
        throw;
    }
    if (!options.quiet) {
        std::fprintf(stderr, "fxrun preview: %s on %s, %ux%u at %s (Esc quits)\n",
                     setup.description.name.c_str(), info.inputLabel.c_str(), info.width,
                     info.height, info.rate.c_str());
    }
    PreviewHost host(std::move(setup), channel);
    std::thread plugin([&host] { host.Run(); });
    window->Run(channel);
    plugin.join();
    window.reset();
    harness::PluginLibrary::SetLogSink([](const std::string& message) {
        std::fprintf(stderr, "plug-in: %s\n", message.c_str());
    });
    int code = kExitOk;
    std::string message;
    channel.Finished(code, message);
    if (code != kExitOk) throw CommandError(static_cast<ExitCode>(code), message);
    return kExitOk;
}

}  // namespace fxrun
