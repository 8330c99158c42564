// The performance monitor of one effect instance: while the process's
// monitor switch is on, it measures the frame rate, the CPU time of each
// render call and the GPU time of each frame, and appends one line every 5
// seconds to "perf.log" in the folder the switch names. It never waits for
// the GPU: up to four frames' timestamp pairs are in flight, and a frame
// whose pair is still busy goes unmeasured on the GPU.
#pragma once

#include <GL/glew.h>

#include <string>

#include "diagnostics/MonitorSwitch.h"

namespace diagnostics {

class PerfMonitor {
public:
    // `pluginName` is read when a line is written; it must outlive the
    // monitor.
    explicit PerfMonitor(const std::string& pluginName,
                         MonitorSwitch& monitorSwitch = MonitorSwitch::Process())
        : pluginName_(pluginName), switch_(monitorSwitch) {}

    // At the start of every frame, with the GL context current.
    void BeginPerfFrame();
    // At the end of every frame that reached its output: the output's size
    // and the render scale in effect.
    void EndPerfFrame(int width, int height, float renderScale);
    // With the GL resources of the instance; harmless when none were made.
    void ReleaseQueries();

    bool Active() const { return active_; }
    const std::string& LogFolder() const { return logFolder_; }
    bool HasQueries() const { return generated_; }

private:
    static constexpr int kPairs = 4;

    double Now() const;
    void StartPeriod(double now);
    void GenerateQueries();
    void CollectGpuSamples();
    void WriteLine(int width, int height, float renderScale, double now);

    const std::string& pluginName_;
    MonitorSwitch& switch_;

    bool active_ = false;
    bool generated_ = false;
    GLuint startQueries_[kPairs] = {};
    GLuint endQueries_[kPairs] = {};
    bool pending_[kPairs] = {};
    int currentPair_ = 0;
    double nextPoll_ = 0.0;
    bool polled_ = false;
    double nextLog_ = 0.0;
    double periodStart_ = 0.0;
    double frameStart_ = 0.0;
    double cpuTotal_ = 0.0, cpuMax_ = 0.0;
    double gpuTotal_ = 0.0, gpuMax_ = 0.0;
    int cpuCount_ = 0, gpuCount_ = 0;
    std::string logFolder_;
};

}  // namespace diagnostics
