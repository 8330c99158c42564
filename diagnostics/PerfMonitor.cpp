/*
 * Brackets each frame with a pair of GPU timestamps and two clock readings, and sums both kinds of
 * time over a period. BeginPerfFrame() polls the switch, collects finished pairs from earlier
 * frames and stamps the start; EndPerfFrame() stamps the end, moves to the next pair and writes
 * the line when the period is over. GPU figures therefore arrive some frames late and may count in
 * the period after the one they were drawn in.
 */
#include "diagnostics/PerfMonitor.h"

#include <algorithm>
#include <cstdio>

#include "gpu/CreationErrors.h"

namespace diagnostics {

namespace {

constexpr double kPollInterval = 3.0;
constexpr double kLogPeriod = 5.0;

}  // namespace

double PerfMonitor::Now() const {
    return static_cast<double>(switch_.ServicesInUse().MonotonicNanoseconds()) / 1e9;
}

void PerfMonitor::BeginPerfFrame() {
    const double now = Now();
    if (!polled_ || now >= nextPoll_) {
        polled_ = true;
        nextPoll_ = now + kPollInterval;
        const MonitorSwitch::State& state = switch_.Scan(now);
        if (!state.on) {
            logFolder_.clear();
            active_ = false;
            return;
        }
        logFolder_ = state.folder;
        // Only a change from off to on starts a period; a monitor that stays on keeps its totals
        // across polls.
        if (!active_) {
            StartPeriod(now);
            active_ = true;
        }
    } else if (!active_) {
        return;
    }

    frameStart_ = now;
    if (!generated_) GenerateQueries();
    if (!generated_) return;  // the frame's CPU time still counts
    CollectGpuSamples();
    // A pair becomes pending only at its end stamp, so a frame that left early is simply stamped
    // over by the next one.
    if (!pending_[currentPair_]) glQueryCounter(startQueries_[currentPair_], GL_TIMESTAMP);
}

void PerfMonitor::GenerateQueries() {
    gpu::CreationErrors errors;
    glGenQueries(kPairs, startQueries_);
    glGenQueries(kPairs, endQueries_);
    const auto none = [](const GLuint* names) {
        return std::none_of(names, names + kPairs, [](GLuint name) { return name == 0; });
    };
    generated_ = none(startQueries_) && none(endQueries_);
    std::fill(pending_, pending_ + kPairs, false);
    currentPair_ = 0;
    if (generated_) return;
    // A driver out of names: the line says "no GPU samples" until a later
    // frame can make them.
    glDeleteQueries(kPairs, startQueries_);
    glDeleteQueries(kPairs, endQueries_);
    std::fill(startQueries_, startQueries_ + kPairs, 0u);
    std::fill(endQueries_, endQueries_ + kPairs, 0u);
}

void PerfMonitor::EndPerfFrame(int width, int height, float renderScale) {
    if (!active_) return;
    const double now = Now();
    // Samples are collected only at the start of a frame, so this test agrees with the one in
    // BeginPerfFrame() and both stamps land in the same pair.
    if (generated_ && !pending_[currentPair_]) {
        glQueryCounter(endQueries_[currentPair_], GL_TIMESTAMP);
        pending_[currentPair_] = true;
        currentPair_ = (currentPair_ + 1) % kPairs;
    }
    const double cpuMs = (now - frameStart_) * 1000.0;
    cpuCount_ += 1;
    cpuTotal_ += cpuMs;
    cpuMax_ = std::max(cpuMax_, cpuMs);
    // The line waits for the first frame that ends 5 seconds or more into the period, so a period
    // can run longer than that.
    if (now < nextLog_) return;
    WriteLine(width, height, renderScale, now);
    StartPeriod(now);
}

void PerfMonitor::ReleaseQueries() {
    if (generated_) {
        glDeleteQueries(kPairs, startQueries_);
        glDeleteQueries(kPairs, endQueries_);
        std::fill(startQueries_, startQueries_ + kPairs, 0u);
        std::fill(endQueries_, endQueries_ + kPairs, 0u);
    }
    generated_ = false;
    std::fill(pending_, pending_ + kPairs, false);
}

void PerfMonitor::StartPeriod(double now) {
    nextLog_ = now + kLogPeriod;
    periodStart_ = now;
    cpuTotal_ = cpuMax_ = gpuTotal_ = gpuMax_ = 0.0;
    cpuCount_ = gpuCount_ = 0;
}

void PerfMonitor::CollectGpuSamples() {
    for (int pair = 0; pair < kPairs; ++pair) {
        if (!pending_[pair]) continue;
        GLint available = 0;
        // The end stamp is issued after the start stamp, so once it is available both can be read
        // without waiting.
        glGetQueryObjectiv(endQueries_[pair], GL_QUERY_RESULT_AVAILABLE, &available);
        if (!available) continue;
        GLuint64 start = 0, end = 0;
        glGetQueryObjectui64v(startQueries_[pair], GL_QUERY_RESULT, &start);
        glGetQueryObjectui64v(endQueries_[pair], GL_QUERY_RESULT, &end);
        pending_[pair] = false;
        // The times are unsigned, so an end before the start would wrap to a huge duration.
        if (start >= end) continue;
        const double ms = static_cast<double>(end - start) / 1e6;
        gpuCount_ += 1;
        gpuTotal_ += ms;
        gpuMax_ = std::max(gpuMax_, ms);
    }
}

void PerfMonitor::WriteLine(int width, int height, float renderScale, double now) {
    Services& services = switch_.ServicesInUse();
    const std::string stamp = services.LocalTimeText("%Y-%m-%d %H:%M:%S");
    // Uses the real length of the period: 312 frames in 5.2 seconds give 60 fps. The lower bound
    // avoids a division by zero.
    const double fps = cpuCount_ / std::max(now - periodStart_, 0.001);
    // Without any GPU sample the average prints as -1.00, which can't be mistaken for a measured
    // time.
    const double gpu = gpuCount_ > 0 ? gpuTotal_ / gpuCount_ : -1.0;
    const double cpu = cpuTotal_ / std::max(cpuCount_, 1);
    char line[2048];  // room for any value the format can print
    const int length = std::snprintf(
        line, sizeof line,
        "%s  %-16s  %5dx%-5d scale %3.0f%%  %5.1f fps  gpu %6.2f ms (max %6.2f)  cpu %5.2f ms (max %5.2f)\n",
        stamp.c_str(), pluginName_.substr(0, 16).c_str(), width, height,
        static_cast<double>(renderScale) * 100.0, fps, gpu, gpuMax_, cpu, cpuMax_);
    // snprintf returns the length the full text needs, even if it was cut, so the copy is limited
    // to the 2047 characters the buffer can hold before its terminator.
    if (length <= 0) return;
    // A folder that is missing or not writable drops the line.
    services.AppendToFile(logFolder_ + "perf.log",
                          std::string(line, std::min<size_t>(static_cast<size_t>(length), sizeof line - 1)));
}

}  // namespace diagnostics
