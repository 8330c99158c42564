/*
 * Turns the input option into a stream of frames at the render's size and rate. OpenInput sorts
 * the input into demo clip, still or clip and probes it, MakePlan combines what it found with the
 * options, and StartSource picks the FrameSource that matches the kind. They run in that order,
 * each needing the result of the one before. Errors from the media library leave here as
 * CommandError, whose exit code tells a missing tool from bad input.
 */
#include "harness/fxrun/RenderInput.h"

#include <cmath>

#include "harness/fxrun/Command.h"
#include "harness/media/DemoClip.h"
#include "harness/media/MediaError.h"
#include "harness/media/PendingFiles.h"

namespace fxrun {

namespace {

// Stills and image sequences carry no rate; this one matches the demo clip.
const media::Rational kDefaultSequenceFps{media::kDemoClipFps, 1};

// The length test keeps size() - 4 from wrapping round on short names. Case is ignored, so
// SHOT.PNG counts.
bool HasPngExtension(const std::string& path) {
    if (path.size() < 4) return false;
    std::string extension = path.substr(path.size() - 4);
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension == ".png";
}

// ffmpeg looks for a sequence's first frame among the numbers 0 to 4.
constexpr int64_t kSequenceFirstNumbers = 5;

// Tries the pattern with 0 to 4 in turn, so a sequence whose lowest number is 5 or more is
// reported as missing.
bool SequenceHasAFrame(const std::string& pattern) {
    for (int64_t number = 0; number < kSequenceFirstNumbers; ++number) {
        if (media::PathExists(SequenceFileName(pattern, number))) return true;
    }
    return false;
}

// Multiplies by the denominator before dividing, so 30 frames at 30000/1001 last 1.001 s.
double SecondsOf(int64_t frames, const media::Rational& fps) {
    return double(frames) * double(fps.den) / double(fps.num);
}

// Draws each frame from its time and never reports an end, so the caller has to stop at the length
// it wants.
class DemoSource : public FrameSource {
public:
    explicit DemoSource(const RenderPlan& plan) : plan_(plan) {}
    bool Next(media::Image& frame) override {
        // The caller's image is kept when it already has the right size, so a loop that passes the
        // same one allocates once.
        if (frame.width != plan_.width || frame.height != plan_.height) {
            frame = media::Image(plan_.width, plan_.height);
        }
        // The time comes from the frame's index rather than a running sum, so rounding errors do
        // not build up over a long render.
        media::RenderDemoFrame(plan_.start + SecondsOf(next_++, plan_.fps), frame);
        return true;
    }

private:
    RenderPlan plan_;
    int64_t next_ = 0;
};

// Resizes once, at construction, then hands out a copy of that picture on every call. Like the
// demo clip it has no end of its own.
class StillSource : public FrameSource {
public:
    StillSource(const media::Image& still, const RenderPlan& plan)
        : still_(media::Resize(still, plan.width, plan.height, false)) {}
    bool Next(media::Image& frame) override {
        frame = still_;
        return true;
    }

private:
    media::Image still_;
};

class ClipSource : public FrameSource {
public:
    ClipSource(const InputClip& clip, const RenderPlan& plan) : label_(clip.label) {
        media::VideoReader::Request request;
        request.path = clip.path;
        request.kind = clip.sourceKind;
        request.info = clip.info;
        request.width = plan.width;
        request.height = plan.height;
        request.fps = plan.fps;
        request.startSeconds = plan.start;
        // Only a length the user asked for is passed on as a limit. A count derived from the
        // probed clip stays out of the request, which then carries -1.
        request.maxFrames = plan.limited ? plan.frames : -1;
        try {
            reader_ = std::make_unique<media::VideoReader>(request);
        } catch (const media::ToolNotFound& e) {
            // A missing tool says nothing about the input, so it gets the general failure code and
            // not the one for bad input.
            throw CommandError(kExitFailure, e.what());
        } catch (const media::Error& e) {
            throw CommandError(kExitBadInput, "cannot decode " + label_ + ": " + e.what());
        }
    }
    bool Next(media::Image& frame) override {
        try {
            return reader_->Read(frame);
        } catch (const media::Error& e) {
            throw CommandError(kExitBadInput, "cannot decode " + label_ + ": " + e.what());
        }
    }

private:
    std::string label_;
    std::unique_ptr<media::VideoReader> reader_;
};

}  // namespace

// The order of the tests matters. A pattern comes first because it names no file itself, and a
// folder before the PNG test, so that a folder called x.png is read as a folder. Whatever is left
// keeps the default source kind, video.
InputClip OpenInput(const RenderOptions& options) {
    InputClip clip;
    if (options.input.empty()) {
        clip.kind = InputKind::kDemoClip;
        clip.label = "the demo clip";
        return clip;
    }
    clip.path = options.input;
    clip.label = options.input;
    if (media::IsSequencePattern(clip.path)) {
        clip.sourceKind = media::SourceKind::kSequencePattern;
        if (!SequenceHasAFrame(clip.path)) {
            throw CommandError(kExitNoFile, "no such input frames: nothing matches " + clip.path +
                                                " for the numbers 0 to 4");
        }
    } else if (media::IsDirectory(clip.path)) {
        clip.sourceKind = media::SourceKind::kImageDirectory;
    } else if (!media::PathExists(clip.path)) {
        throw CommandError(kExitNoFile, "no such input file: " + clip.path);
    } else if (HasPngExtension(clip.path)) {
        clip.kind = InputKind::kStill;
        try {
            clip.still = media::LoadPng(clip.path);
        } catch (const media::Error& e) {
            throw CommandError(kExitBadInput, e.what());
        }
        return clip;
    }
    clip.kind = InputKind::kClip;
    // The rate passed along is the one from --fps, or else the default, for inputs that carry
    // none.
    try {
        clip.info = media::ProbeVideo(clip.path, clip.sourceKind,
                                      options.fps.value_or(kDefaultSequenceFps));
    } catch (const media::ToolNotFound& e) {
        throw CommandError(kExitFailure, e.what());
    } catch (const media::Error& e) {
        throw CommandError(kExitBadInput, "cannot read " + clip.path + ": " + e.what());
    }
    return clip;
}

// Size and rate come from the options where given, otherwise from the input. The length is the
// first that applies: --frames, --duration, then what the input itself says.
RenderPlan MakePlan(const RenderOptions& options, const InputClip& clip) {
    RenderPlan plan;
    plan.start = options.start;
    uint32_t width = media::kDemoClipWidth, height = media::kDemoClipHeight;
    media::Rational fps = kDefaultSequenceFps;
    if (clip.kind == InputKind::kStill) {
        width = clip.still.width;
        height = clip.still.height;
    } else if (clip.kind == InputKind::kClip) {
        width = clip.info.width;
        height = clip.info.height;
        fps = clip.info.fps;
    }
    plan.width = options.width.value_or(width);
    plan.height = options.height.value_or(height);
    plan.fps = options.fps.value_or(fps);

    if (options.frames) {
        plan.frames = *options.frames;
        plan.limited = true;
    } else if (options.duration) {
        // 2.5 s at 30 fps gives 75 frames. A duration too short for half a frame, such as 0.01 s,
        // rounds to 0 and is raised to 1.
        plan.frames = std::max<int64_t>(1, std::llround(*options.duration * plan.fps.Value()));
        plan.limited = true;
    } else if (clip.kind == InputKind::kDemoClip) {
        plan.frames = std::llround(media::kDemoClipSeconds * plan.fps.Value());
    } else if (clip.kind == InputKind::kStill) {
        // One frame is enough for a still unless --frames or --duration asks for more.
        plan.frames = 1;
    } else if (clip.info.frameCount > 0 && plan.fps == clip.info.fps && plan.start == 0.0) {
        // The clip's own count holds only at its own rate and from its beginning; with another
        // --fps or a --start the length is worked out from the duration below.
        plan.frames = clip.info.frameCount;
    } else if (clip.info.duration > 0) {
        if (plan.start >= clip.info.duration) {
            char text[160];
            std::snprintf(text, sizeof text, "--start %g is past the end of %s (%.2f s long)",
                          plan.start, clip.label.c_str(), clip.info.duration);
            throw CommandError(kExitUsage, text);
        }
        // A 10 s clip started at 4 s and rendered at 25 fps gives 150 frames.
        plan.frames = std::max<int64_t>(
            1, std::llround((clip.info.duration - plan.start) * plan.fps.Value()));
    }
    // A clip with neither a usable count nor a duration keeps frames at -1, and the render runs
    // until the source ends.
    return plan;
}

std::unique_ptr<FrameSource> StartSource(const InputClip& clip, const RenderPlan& plan) {
    switch (clip.kind) {
    case InputKind::kDemoClip: return std::make_unique<DemoSource>(plan);
    case InputKind::kStill: return std::make_unique<StillSource>(clip.still, plan);
    case InputKind::kClip: return std::make_unique<ClipSource>(clip, plan);
    }
    return nullptr;
}

}  // namespace fxrun
