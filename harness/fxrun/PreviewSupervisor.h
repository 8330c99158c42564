// The window's side of the preview's plug-in process: starts it, carries
// the window's requests to it and its frames, table, status and log back
// into the window's PreviewChannel, and notices when it crashes (which
// call, which signal) or stops answering. The window keeps its panel and
// last picture either way; R, or a new build of the plug-in file, starts
// the process again with the panel's values, and a hung one can be ended.
// Quitting always ends the process: with a quit request, or at once when
// it does not answer.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "harness/fxrun/PluginFileWatch.h"
#include "harness/fxrun/PluginProcess.h"
#include "harness/fxrun/PreviewChannel.h"
#include "harness/fxrun/PreviewLink.h"
#include "harness/fxrun/RenderInput.h"

namespace fxrun {

struct PluginProcessReady {
    std::string renderer;  // GL_RENDERER of the plug-in's context
    uint32_t pluginType = 0;
    std::string pluginName;
};

class PreviewSupervisor {
public:
    // Starts the plug-in process with the preview's `arguments` and waits
    // until it is ready. Throws CommandError with the process's own
    // message and exit code when it fails to start, as render would.
    PreviewSupervisor(std::vector<std::string> arguments, std::string pluginPath,
                      const RenderPlan& plan, PreviewChannel& channel);
    ~PreviewSupervisor();

    const PluginProcessReady& Ready() const { return ready_; }
    // Until the preview quits; ends with channel.Finish().
    void Run();

private:
    enum class State { kRunning, kStopped, kQuitting };
    struct Failure {
        int code;
        std::string message;
    };
    // A new process, through its "ready"; the failure when there is none.
    std::optional<Failure> Start(bool restart);
    // Up to the new process's "ready"; what it prints meanwhile goes to the
    // log, a failure to start is its "finish", and a quit, End or Ctrl-C
    // meanwhile ends it.
    std::optional<Failure> AwaitReady();
    void Restart(const std::string& why);
    void Handle(const PreviewRequest& request);
    void Forward(PreviewRequest request);
    void Track(const PreviewRequest& request);
    // A message of the running process, into the window's channel.
    void Receive(Message& message);
    // The process has gone: what it said last, or what killed it.
    void Gone();
    void CheckResponding();
    void End(const std::string& why);
    void Say(const std::string& line);
    double SecondsSinceProgress() const;

    std::vector<std::string> arguments_;
    std::string pluginPath_;
    RenderPlan plan_;
    PreviewChannel& channel_;
    SharedMemory memory_;
    SharedFrames frames_;
    PluginFileWatch watch_;
    std::unique_ptr<PluginProcess> process_;
    std::unique_ptr<MessagePipe> pipe_;
    PluginProcessReady ready_;
    State state_ = State::kRunning;

    // The panel's values and the play settings, for a restart.
    std::string pluginName_;
    std::vector<PreviewParameter> parameters_;
    std::vector<PreviewRequest> settings_;  // the last pause, speed and tempo
    // The window's table generation and the process's, which requests are
    // translated to.
    uint64_t windowGeneration_ = 0;
    uint64_t processGeneration_ = 0;

    std::optional<Failure> finish_;
    std::string endedBy_;  // set when the window ended the process
    std::vector<uint8_t> pixels_;
    std::chrono::steady_clock::time_point progressAt_;
    std::chrono::steady_clock::time_point quitAt_;
    int64_t beats_ = -1;
    uint32_t lastCall_ = 0;
    bool hung_ = false;
    bool quitAsked_ = false;  // while a process was starting
    double longestPause_ = 0.0;  // the longest stretch without progress that ended well
};

}  // namespace fxrun
