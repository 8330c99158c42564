/*
 * Times frames and instantiations of loaded plug-ins. MeasureFrames first makes an instance per
 * run, then lets the instances take turns frame by frame, and finally turns the collected times
 * into medians. A run that cannot be set up or fails on the way is written into the results at
 * once, and its missing instance keeps it out of the later steps. Both functions need a current GL
 * context.
 */
#include "bench/fxbench/FrameRun.h"

#include <GL/glew.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench/fxbench/Timing.h"
#include "harness/Error.h"
#include "harness/HostFramebuffer.h"
#include "harness/Instance.h"
#include "harness/PluginLibrary.h"
#include "harness/Texture.h"

namespace fxbench {

namespace {

// Searches by exact name. A plug-in that gives no parameter count is treated as having none.
std::optional<uint32_t> FindParameter(const harness::PluginLibrary& library,
                                      const std::string& name) {
    const uint32_t count = library.NumParameters().value_or(0);
    for (uint32_t index = 0; index < count; ++index) {
        if (library.ParameterName(index) == name) return index;
    }
    return std::nullopt;
}

// `ok` keeps its default of false, which is what marks the measurement as failed.
Measurement Failed(std::string why) {
    Measurement m;
    m.error = std::move(why);
    return m;
}

}  // namespace

SizeResults MeasureFrames(const std::vector<PluginRun>& runs, const harness::Texture& input,
                          const std::vector<harness::Texture>& swaying,
                          const harness::HostFramebuffer& target, int warmup, int frames) {
    // A run that was set up. `instance` becomes null when a frame fails, and both loops below skip
    // the run from then on.
    struct Live {
        std::string key;
        bool swaying = false;
        std::unique_ptr<harness::Instance> instance;
        std::vector<double> times;
    };
    SizeResults results;
    std::vector<Live> live;
    for (const PluginRun& entry : runs) {
        const RunSpec& run = *entry.run;
        try {
            auto instance = std::make_unique<harness::Instance>(*entry.library, target.Viewport());
            std::string error;
            for (const ParameterSetting& setting : run.parameters) {
                const auto index = FindParameter(*entry.library, setting.name);
                if (!index) {
                    error = "the plug-in has no parameter " + setting.name;
                } else if (!instance->SetParameter(*index, setting.value)) {
                    error = "setting " + setting.name + " was refused";
                }
                if (!error.empty()) break;
            }
            if (!error.empty()) {
                // The instance made above has not been moved into `live` yet, so it is destroyed
                // as this pass of the loop ends.
                results[run.key] = Failed(error);
                continue;
            }
            // Swaying is turned off when there are no swaying pictures, which keeps the modulo
            // below from dividing by zero.
            live.push_back({run.key, run.swaying && !swaying.empty(), std::move(instance), {}});
            // Room for all measured frames up front, so no push_back reallocates between frames.
            live.back().times.reserve(frames);
        } catch (const harness::Error& error) {
            results[run.key] = Failed(error.what());
        }
    }

    // Frame numbers run on from warm-up into measurement, so plug-in time has no jump. With 3 + 20
    // frames, 0 to 2 are dropped and 3 to 22 are kept.
    for (int frame = 0; frame < warmup + frames; ++frame) {
        for (Live& run : live) {
            if (!run.instance) continue;
            // Waits for what the previous instance queued, so its work is not charged to this one.
            glFinish();
            const Clock::time_point start = Clock::now();
            run.instance->SetTime(frame * kFrameSeconds);
            const harness::Texture& picture =
                run.swaying ? swaying[static_cast<size_t>(frame) % swaying.size()] : input;
            const bool ok = run.instance->ProcessFrame(target, {&picture});
            glFinish();
            const double elapsed = MillisecondsSince(start);
            if (!ok) {
                results[run.key] =
                    Failed("process call (code 17) failed at frame " + std::to_string(frame));
                // Letting the instance go marks the run as failed, so the error just stored is not
                // overwritten after the loop.
                run.instance.reset();
            } else if (frame >= warmup) {
                run.times.push_back(elapsed);
            }
        }
    }

    for (Live& run : live) {
        if (!run.instance) continue;
        Measurement m;
        m.ok = true;
        // A run that got this far has exactly `frames` times.
        m.medianMs = Median(run.times);
        m.frames = frames;
        results[run.key] = m;
    }
    return results;
}

InstantiationTimes MeasureInstantiation(harness::PluginLibrary& library,
                                        const FrameSize& viewport) {
    const FFGLViewport rect{0, 0, viewport.width, viewport.height};
    InstantiationTimes times;

    glFinish();
    Clock::time_point start = Clock::now();
    harness::Instance first(library, rect);
    // Ends the first timing and also gives the second one an idle GPU to start from.
    glFinish();
    times.firstMs = MillisecondsSince(start);

    start = Clock::now();
    harness::Instance second(library, rect);
    glFinish();
    times.secondMs = MillisecondsSince(start);
    // Both instances are destroyed after the times are taken, so their teardown is not counted.
    return times;
}

}  // namespace fxbench
