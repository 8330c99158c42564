// fxbench's command line.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace fxbench {

struct FrameSize {
    uint32_t width = 0;
    uint32_t height = 0;
};

std::string SizeText(const FrameSize& size);

struct BenchOptions {
    // Measured frames at up to 1920x1080; larger sizes measure fewer (see
    // FramesAt) so a default run stays within a few minutes on llvmpipe.
    int frames = 20;
    // Frames run first and not measured: the first one JIT-compiles every
    // shader on a software renderer, and temporal state settles after it.
    int warmup = 3;
    std::vector<FrameSize> sizes = {{1280, 720}, {1920, 1080}, {3840, 2160}};
    std::string plugin = FXBENCH_DEFAULT_PLUGIN;
    std::string reference = FXBENCH_DEFAULT_REFERENCE;
    std::string analysis = FXBENCH_DEFAULT_ANALYSIS;
    std::vector<std::string> columns;  // empty: the default columns
    bool listColumns = false;
    // Time per pass of the effect built into fxbench instead of the table.
    bool passes = false;
    // The main pass's parts: the effect with each part left out, in turns.
    bool mainParts = false;
    // The moments of change (Stalls.h) instead of the table; "here" in this
    // process, with the driver cache as the environment leaves it.
    bool stalls = false;
    bool stallsHere = false;
    bool help = false;
};

// Measured frames at a size: `frames` up to 1920x1080 pixels, then fewer in
// proportion to the pixel count, never fewer than 3 (a median of fewer says
// little).
int FramesAt(const BenchOptions& options, const FrameSize& size);

// Empty with `error` set when the command line is wrong.
std::optional<BenchOptions> ParseOptions(const std::vector<std::string>& arguments,
                                         std::string& error);

void PrintUsage(std::FILE* out);

}  // namespace fxbench
