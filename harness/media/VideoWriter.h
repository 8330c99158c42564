// Encoding clips through an ffmpeg child process that reads raw RGBA frames
// on a pipe. The container is chosen by the file extension; the codec is
// the one of that container that keeps alpha, where there is one.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "harness/media/Image.h"
#include "harness/media/Rational.h"

namespace media {

class ChildProcess;

enum class VideoFormat {
    kQuickTimeProRes,  // .mov: ProRes 4444 with alpha, what editors import
    kWebmVP9,          // .webm: VP9 with alpha (yuva420p), for browsers
    kMatroskaFFV1,     // .mkv: FFV1, lossless RGBA
    kMp4H264,          // .mp4/.m4v: H.264 yuv420p, no alpha, plays everywhere
};

struct VideoFormatTraits {
    bool keepsAlpha;
    bool needsEvenSize;  // 4:2:0 chroma without alpha support for odd sizes
    const char* name;    // for messages: "ProRes 4444 in QuickTime"
};

// By the extension, case-insensitively; empty for anything else.
std::optional<VideoFormat> VideoFormatForPath(const std::string& path);
VideoFormatTraits TraitsOf(VideoFormat format);
// ".mov, .webm, .mkv, .mp4, .m4v", for messages.
const char* SupportedVideoExtensions();

class VideoWriter {
public:
    // Starts ffmpeg writing to exactly `path` (the caller's temporary name;
    // the container is forced, not guessed from it). Throws ToolNotFound or
    // Error.
    VideoWriter(const std::string& path, VideoFormat format, uint32_t width, uint32_t height,
                const Rational& fps);
    // Kills an unfinished encoder; the caller removes the file.
    ~VideoWriter();

    // Straight alpha (or opaque) RGBA, rows top-down, at the writer's size.
    // Throws Error when ffmpeg has stopped.
    void Write(const Image& frame);
    // Ends the stream and waits for the file to be complete. Throws Error
    // when ffmpeg reports a failure.
    void Finish();

private:
    std::unique_ptr<ChildProcess> ffmpeg_;
    uint32_t width_;
    uint32_t height_;
};

}  // namespace media
