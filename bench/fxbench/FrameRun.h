// Timing of plug-in calls by the wall clock. llvmpipe's GPU timer queries
// report times 100 to 1000 times too small, so every timed stretch starts
// and ends with glFinish: what is measured is the work done, not the work
// queued.
#pragma once

#include <vector>

#include "bench/fxbench/BenchOptions.h"
#include "bench/fxbench/Columns.h"

namespace harness {
class HostFramebuffer;
class PluginLibrary;
class Texture;
}  // namespace harness

namespace fxbench {

// A plug-in loaded and initialised, and the run that uses it.
struct PluginRun {
    const RunSpec* run = nullptr;
    harness::PluginLibrary* library = nullptr;
};

// The median frame time of every run at `target`'s size. Each run gets a
// fresh instance with its parameters set; then frame by frame each instance
// renders in turn (`warmup` frames unmeasured, then `frames` measured), so
// other load on a shared machine falls on all runs alike and the ratios
// between them hold up. A frame is a set-time call (1/30 s after the
// previous one) and a process call into `target` with `input`. A run that
// fails is reported in its measurement and leaves the others running.
// Runs marked swaying get swaying[frame % swaying.size()] instead of `input`.
SizeResults MeasureFrames(const std::vector<PluginRun>& runs, const harness::Texture& input,
                          const std::vector<harness::Texture>& swaying,
                          const harness::HostFramebuffer& target, int warmup, int frames);

struct InstantiationTimes {
    double firstMs = 0.0;
    double secondMs = 0.0;
};

// Code 18 twice in the current context, the first instance alive while the
// second is made, as a host with the effect on two layers. Only meaningful
// before any other instance of the library has existed in the process.
// Throws harness::Error when an instance cannot be made.
InstantiationTimes MeasureInstantiation(harness::PluginLibrary& library,
                                        const FrameSize& viewport);

}  // namespace fxbench
