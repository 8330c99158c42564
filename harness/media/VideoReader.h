// Decoding clips through an ffmpeg child process: ffprobe tells size, rate
// and length; ffmpeg delivers raw straight-alpha RGBA frames on a pipe, at
// the size and rate asked for. Clips without alpha come out opaque.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "harness/media/Image.h"
#include "harness/media/Rational.h"

namespace media {

class ChildProcess;

// What the input path names. ffmpeg reads all three.
enum class SourceKind {
    kVideo,            // any file ffmpeg decodes, a still JPEG included
    kSequencePattern,  // printf-style pattern: frames/%04d.png
    kImageDirectory,   // every *.png in the folder, in name order
};

// "%d" or "%0Nd" in the path (a literal percent is "%%").
bool IsSequencePattern(const std::string& path);

struct VideoInfo {
    uint32_t width = 0;
    uint32_t height = 0;
    Rational fps;             // the stream's base rate
    double duration = -1.0;   // seconds; negative when unknown
    int64_t frameCount = -1;  // negative when the container does not say
    std::string codec;
};

// Image sequences have no rate of their own: `sequenceFps` is theirs.
// Throws ToolNotFound without ffprobe, Error when ffprobe cannot read the
// input or finds no video stream in it.
VideoInfo ProbeVideo(const std::string& path, SourceKind kind, const Rational& sequenceFps);

class VideoReader {
public:
    struct Request {
        std::string path;
        SourceKind kind = SourceKind::kVideo;
        VideoInfo info;          // from ProbeVideo
        uint32_t width = 0;      // frames are scaled to this size
        uint32_t height = 0;
        Rational fps;            // frames are resampled to this rate
        double startSeconds = 0.0;
        int64_t maxFrames = -1;  // negative: to the end of the clip
    };

    // Starts ffmpeg. Throws like ProbeVideo.
    explicit VideoReader(const Request& request);
    ~VideoReader();

    // The next frame, straight alpha, rows top-down. False at the end of
    // the clip. Throws Error when ffmpeg reports a failure.
    bool Read(Image& frame);

private:
    Request request_;
    std::unique_ptr<ChildProcess> ffmpeg_;
    bool ended_ = false;
};

}  // namespace media
