// What the preview's window and its plug-in thread tell each other, in
// each of the two processes (PreviewLink.h carries it between them). The
// window sends requests (a value, pause, step, reload, a screenshot, quit);
// the plug-in thread publishes frames, the parameter table, the status line
// and log lines. Everything behind one mutex, held only for copies, so
// neither side ever waits for the other's work: the window never waits for
// a plug-in frame, it shows the newest one there is.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "harness/PluginDescription.h"

namespace fxrun {

struct PreviewRequest {
    enum class Kind {
        kSetValue,    // index, value (floats, options, switches, events)
        kSetText,     // index, text
        kReset,       // index: back to the default
        kResetAll,
        kPause,       // flag
        kStep,        // one frame, paused or not
        kSpeed,       // value: frames per wall second over the clip's rate
        kTempo,       // value: bpm
        kReload,
        kScreenshot,  // text: the PNG to write; flag: it may replace a file
        kEnd,         // end the plug-in's process (a hung one)
        kQuit,
    };
    Kind kind = Kind::kQuit;
    // kSetValue, kSetText and kReset name a parameter of this generation of
    // the parameter table; after a reload they are dropped.
    uint64_t generation = 0;
    uint32_t index = 0;
    float value = 0.0f;
    std::string text;
    bool flag = false;
};

// A parameter as the panel shows it: its description and current value.
struct PreviewParameter {
    harness::ParameterDescription description;
    float value = 0.0f;
    std::string text;
};

struct PreviewStatus {
    int64_t frame = -1;        // the newest frame's number from the start
    double cpuMilliseconds = 0.0;  // wall time of the newest frame, upload to readback
    std::optional<double> gpuMilliseconds;
    std::string gpuNote;       // why there is no GPU time
    int64_t refusals = 0;      // values, time, beat or frames the plug-in refused
    int64_t glErrors = 0;      // errors the plug-in left behind after its frames
    std::string lastGlError;
    double framesPerSecond = 0.0;  // frames the plug-in delivered per wall second
    bool paused = false;
    float speed = 1.0f;
    float bpm = 120.0f;
};

class PreviewChannel {
public:
    // --- from the window ----------------------------------------------------
    void Send(PreviewRequest request);
    // The newest frame since the last call (premultiplied RGBA8, rows
    // bottom-up), swapped into `pixels`; false when there is none.
    bool TakeFrame(std::vector<uint8_t>& pixels, uint32_t& width, uint32_t& height);
    PreviewStatus Status() const;
    // The table when it changed since `generation`, which is updated.
    bool TakeParameters(uint64_t& generation, std::string& pluginName,
                        std::vector<PreviewParameter>& parameters) const;
    // Log lines from number `first` on; returns the number after the last.
    size_t LogLines(size_t first, std::vector<std::string>& lines) const;
    // The message of a reload that failed, empty after one that worked.
    std::string ReloadFailure() const;
    // The plug-in thread has ended; its exit code and message.
    bool Finished(int& code, std::string& message) const;
    // What is wrong with the plug-in's process (crashed, not responding),
    // empty while it runs well; `hung` when it can be ended.
    std::string Trouble(bool& hung) const;

    // --- from the plug-in thread --------------------------------------------
    // Waits until a request arrives or `seconds` have passed; takes them all.
    std::deque<PreviewRequest> TakeRequests(double seconds);
    void PublishFrame(std::vector<uint8_t>& pixels, uint32_t width, uint32_t height,
                      const PreviewStatus& status);
    void PublishStatus(const PreviewStatus& status);
    void PublishParameters(const std::string& pluginName, std::vector<PreviewParameter> parameters);
    void SetReloadFailure(const std::string& message);
    void Finish(int code, const std::string& message);
    // Once per turn of the plug-in thread's loop: a thread that stops
    // counting is stuck in the plug-in.
    void Beat() { beats_.fetch_add(1); }
    uint64_t Beats() const { return beats_.load(); }
    void SetTrouble(const std::string& text, bool hung);

    // From any thread: a line for the log pane (the oldest go past a limit).
    void Log(const std::string& line);

    // Called whenever something new is published, so the window can wake up.
    void SetWake(void (*wake)()) { wake_.store(wake); }

private:
    void Wake() const {
        if (void (*wake)() = wake_.load()) wake();
    }

    mutable std::mutex mutex_;
    std::condition_variable requestArrived_;
    std::deque<PreviewRequest> requests_;

    std::vector<uint8_t> frame_;
    uint32_t frameWidth_ = 0, frameHeight_ = 0;
    bool frameNew_ = false;
    PreviewStatus status_;

    uint64_t generation_ = 0;
    std::string pluginName_;
    std::vector<PreviewParameter> parameters_;

    std::deque<std::string> log_;
    size_t logDropped_ = 0;  // lines that fell off the front
    std::string reloadFailure_;

    std::string trouble_;
    bool hung_ = false;
    std::atomic<uint64_t> beats_{0};

    bool finished_ = false;
    int exitCode_ = 0;
    std::string exitMessage_;
    std::atomic<void (*)()> wake_{nullptr};
};

}  // namespace fxrun
