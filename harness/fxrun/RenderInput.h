// Where the frames of a render come from: the built-in demo clip, a still
// PNG, or anything ffmpeg reads (video, image sequence, folder of PNGs),
// and the plan that follows from it and the options: size, rate, length.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "harness/fxrun/RenderOptions.h"
#include "harness/media/Image.h"
#include "harness/media/Rational.h"
#include "harness/media/VideoReader.h"

namespace fxrun {

enum class InputKind { kDemoClip, kStill, kClip };

struct InputClip {
    InputKind kind = InputKind::kDemoClip;
    std::string path;
    media::SourceKind sourceKind = media::SourceKind::kVideo;
    media::VideoInfo info;  // kClip only
    media::Image still;     // kStill only, straight alpha
    std::string label;      // for messages: the path, or "the demo clip"
};

struct RenderPlan {
    uint32_t width = 0;
    uint32_t height = 0;
    media::Rational fps;
    double start = 0.0;
    // Frames to render; negative when only the end of the clip will tell.
    int64_t frames = -1;
    // The count came from --frames or --duration, so reading stops there.
    bool limited = false;
};

// Finds and probes the input. Throws CommandError: kExitNoFile when the
// path names nothing, kExitBadInput when it cannot be read or decoded.
InputClip OpenInput(const RenderOptions& options);

// Throws CommandError(kExitUsage) for a plan that cannot work (a start
// past the end of the clip).
RenderPlan MakePlan(const RenderOptions& options, const InputClip& clip);

// Frames one after the other, straight alpha, rows top-down, at the plan's
// size and rate.
class FrameSource {
public:
    virtual ~FrameSource() = default;
    // False at the end of the input. Throws CommandError(kExitBadInput)
    // when decoding fails.
    virtual bool Next(media::Image& frame) = 0;
};

std::unique_ptr<FrameSource> StartSource(const InputClip& clip, const RenderPlan& plan);

}  // namespace fxrun
