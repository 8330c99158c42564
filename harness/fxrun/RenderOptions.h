// The command line of fxrun render, checked for what can be checked
// without opening any file: numbers, sizes, rates and output kinds.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "harness/media/Image.h"
#include "harness/media/Rational.h"
#include "harness/media/VideoWriter.h"

namespace fxrun {

// What -o names.
enum class OutputKind {
    kNone,         // only a contact sheet is wanted
    kVideo,        // a container ffmpeg writes
    kPngSequence,  // a pattern with one %d (a folder becomes folder/frame_%04d.png)
    kSinglePng,    // one frame
};

struct RenderOptions {
    std::string input;  // empty: the built-in demo clip
    std::string output;
    OutputKind outputKind = OutputKind::kNone;
    media::VideoFormat videoFormat = media::VideoFormat::kMp4H264;
    std::string contactSheet;
    int sheetFrames = 12;

    std::string plugin;  // empty: the default plug-in
    std::vector<std::string> settings;  // NAME=VALUE, in command-line order
    // --sweep NAME=V1,V2,...: the clip once per value, one contact-sheet row
    // each. Empty name: no sweep.
    std::string sweepName;
    std::vector<std::string> sweepValues;
    // --sheet-area X,Y,W,H: the part of each frame a sweep's sheet shows, in
    // output pixels from the top-left. Empty: the whole frame.
    std::optional<std::array<uint32_t, 4>> sheetArea;

    std::optional<uint32_t> width, height;
    std::optional<media::Rational> fps;
    std::optional<int64_t> frames;
    double start = 0.0;
    std::optional<double> duration;
    float bpm = 120.0f;
    media::Colour background;  // black

    // fxrun preview: where --frames N leaves its last frame, and S saves.
    std::string screenshot;

    bool overwrite = false;
    bool progress = false;  // also when the standard error is no terminal
    bool quiet = false;
};

// Throws CommandError(kExitUsage) with one line saying what is wrong.
RenderOptions ParseRenderOptions(const std::vector<std::string>& arguments);

// fxrun preview's command line: the render options that make sense for a
// live window (input, --plugin, --set, --bpm, --size, --fps, --start,
// --frames, --background, --overwrite, --quiet), --record FILE as -o, and
// --screenshot FILE. Throws CommandError(kExitUsage).
RenderOptions ParsePreviewOptions(const std::vector<std::string>& arguments);

// "#rrggbb", "rrggbb", "r,g,b" (0..255 each), or black, white, gray/grey.
std::optional<media::Colour> ParseColour(const std::string& text);

// The file name for frame `number` of a sequence pattern: the one %d (or
// %0Nd) becomes the number, %% a percent sign.
std::string SequenceFileName(const std::string& pattern, int64_t number);

}  // namespace fxrun
