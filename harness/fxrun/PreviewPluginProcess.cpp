// The preview's plug-in process: the plug-in with render's context, input
// and per-frame calls (PreviewHost, on this process's main thread), and
// two threads that carry the window's requests in and what the plug-in
// thread publishes out (PreviewLink.h). When the plug-in crashes or hangs
// here, the window lives on.
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "harness/fxrun/Command.h"
#include "harness/fxrun/PluginProcess.h"
#include "harness/fxrun/PluginSession.h"
#include "harness/fxrun/PreviewHost.h"
#include "harness/fxrun/PreviewLink.h"

namespace fxrun {

namespace {

constexpr double kBeatSeconds = 0.25;

// The channel's wake-up: a plain function, so state it signals is global.
std::mutex wakeMutex;
std::condition_variable woken;
bool wakePending = false;

void Wake() {
    {
        std::lock_guard<std::mutex> lock(wakeMutex);
        wakePending = true;
    }
    woken.notify_one();
}

// What the plug-in thread published, sent on until it has finished.
void SendPublished(PreviewChannel& channel, MessagePipe& pipe, SharedFrames& frames,
                   const std::atomic<bool>& done) {
    channel.SetWake(&Wake);
    uint64_t generation = 0;
    size_t logNext = 0;
    std::string reloadFailure;
    std::vector<uint8_t> pixels;
    std::string pluginName;
    std::vector<PreviewParameter> parameters;
    auto lastBeat = std::chrono::steady_clock::now();
    while (true) {
        {
            std::unique_lock<std::mutex> lock(wakeMutex);
            woken.wait_for(lock, std::chrono::duration<double>(kBeatSeconds),
                           [] { return wakePending; });
            wakePending = false;
        }
        int code = 0;
        std::string message;
        const bool finished = done.load() && channel.Finished(code, message);
        if (channel.TakeParameters(generation, pluginName, parameters)) {
            pipe.Send(Message("parameters").Add(pluginName).Add(parameters));
        }
        std::vector<std::string> lines;
        logNext = channel.LogLines(logNext, lines);
        for (const std::string& line : lines) pipe.Send(Message("log").Add(line));
        if (const std::string failure = channel.ReloadFailure(); failure != reloadFailure) {
            reloadFailure = failure;
            pipe.Send(Message("reload-failed").Add(failure));
        }
        uint32_t width = 0, height = 0;
        if (channel.TakeFrame(pixels, width, height) && pixels.size() == frames.FrameBytes()) {
            std::memcpy(frames.Back(), pixels.data(), pixels.size());
            frames.Publish();
            pipe.Send(Message("frame").Add(channel.Status()));
        } else {
            pipe.Send(Message("status").Add(channel.Status()));
        }
        if (const auto now = std::chrono::steady_clock::now();
            now - lastBeat >= std::chrono::duration<double>(kBeatSeconds)) {
            lastBeat = now;
            pipe.Send(Message("beat")
                          .Add(int64_t(channel.Beats()))
                          .Add(int64_t(harness::PluginLibrary::LastCode())));
        }
        if (finished) {
            pipe.Send(Message("finish").Add(int64_t(code)).Add(message));
            break;
        }
    }
    channel.SetWake(nullptr);
}

// Ends the process here: the thread that reads requests is still waiting
// on the pipe, and the plug-in and its context are gone already.
int Exit(int code) {
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(code);
}

}  // namespace

int RunPreviewPluginProcess(ParentLink& link, const std::vector<std::string>& arguments) {
    MessagePipe pipe([&](void* d, size_t n, double s) { return link.Read(d, n, s); },
                     [&](const void* d, size_t n) { return link.Write(d, n); });
    SharedFrames frames(link.Memory().Data(), 0, 0, false);
    ReportCrashes(&frames.Header().crashSignal, &frames.Header().crashCall,
                  &harness::PluginLibrary::LastCode);

    // First the window says where to start from.
    std::optional<Message> hello = pipe.Receive(-1);
    if (!hello || hello->Kind() != "hello") return kExitFailure;
    const bool restarted = hello->Whole() != 0;
    std::vector<PreviewParameter> restore = hello->Parameters();
    std::vector<PreviewRequest> settings(static_cast<size_t>(hello->Whole()));
    for (PreviewRequest& r : settings) r = hello->Request();

    PreviewChannel channel;
    for (const PreviewRequest& r : settings) channel.Send(r);
    auto capture = std::make_unique<StandardOutputCapture>(
        [&channel](const std::string& line) { channel.Log(line); });
    harness::PluginLibrary::SetLogSink([&channel](const std::string& message) {
        std::fprintf(stderr, "plug-in: %s\n", message.c_str());
        channel.Log("plug-in: " + message);
    });
    // Requests until the window closes its end; then the plug-in quits.
    std::thread requests([&] {
        while (std::optional<Message> m = pipe.Receive(-1)) {
            if (m->Kind() == "request") channel.Send(m->Request());
        }
        PreviewRequest quit;
        quit.kind = PreviewRequest::Kind::kQuit;
        channel.Send(quit);
    });
    requests.detach();

    PreviewSetup setup;
    try {
        RenderOptions options = ParsePreviewOptions(arguments);
        // A recording ended with the process that made it.
        if (restarted) {
            options.output.clear();
            options.quiet = true;
        }
        setup = LoadPreviewSetup(options);
    } catch (const std::exception& e) {
        const auto* command = dynamic_cast<const CommandError*>(&e);
        const int code = command ? command->Code() : kExitFailure;
        capture.reset();
        pipe.Send(Message("finish").Add(int64_t(code)).Add(std::string(e.what())));
        return Exit(code);
    }
    const harness::PluginDescription& d = setup.description;
    pipe.Send(Message("ready")
                  .Add(setup.session->Context()->RendererString())
                  .Add(int64_t(d.pluginType))
                  .Add(d.name));
    std::atomic<bool> done{false};
    std::thread publisher([&] { SendPublished(channel, pipe, frames, done); });
    PreviewHost host(std::move(setup), channel, std::move(restore));
    host.Run();
    // The last lines the plug-in printed go out before "finish".
    capture.reset();
    done = true;
    Wake();
    publisher.join();
    int code = 0;
    std::string message;
    channel.Finished(code, message);
    return Exit(code);
}

}  // namespace fxrun
