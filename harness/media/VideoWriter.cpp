/*
 * Turns RGBA frames into a video file by piping them to an ffmpeg child process. A path's
 * extension selects a format, the format selects the encoder arguments, and the constructor starts
 * ffmpeg with them. Frames then go in through Write in playing order, and Finish comes last, since
 * only there is ffmpeg's exit status checked. Failures in either surface as media::Error, with
 * ffmpeg's last error line when there is one.
 */
#include "harness/media/VideoWriter.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "harness/media/ChildProcess.h"
#include "harness/os/HostOS.h"
#include "harness/media/MediaError.h"

namespace media {

namespace {

std::string LowerExtension(const std::string& path) {
    const size_t slash = path.find_last_of(hostos::PathSeparators());
    const size_t dot = path.find_last_of('.');
    // A dot before the last separator belongs to a folder: "out.d/clip" has no extension, while
    // "out.d/Clip.MOV" gives ".mov".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string extension = path.substr(dot);
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension;
}

// The encoder, its settings and the muxer. Colour is converted to YUV with
// BT.709 and tagged so, which is what players assume for video today.
std::vector<std::string> CodecArguments(VideoFormat format) {
    // These options only label the stream; the scale filter in each YUV case does the conversion,
    // so the two must name the same matrix.
    const std::vector<std::string> bt709 = {"-colorspace", "bt709", "-color_primaries", "bt709",
                                            "-color_trc", "bt709"};
    std::vector<std::string> args;
    switch (format) {
    case VideoFormat::kQuickTimeProRes:
        args = {"-vf", "scale=out_color_matrix=bt709:out_range=tv", "-c:v", "prores_ks",
                "-profile:v", "4444", "-pix_fmt", "yuva444p10le", "-vendor", "apl0"};
        args.insert(args.end(), bt709.begin(), bt709.end());
        // The muxer is named outright, so the output path may end in anything, such as the
        // ".partial-" names PendingFiles::Add makes.
        args.insert(args.end(), {"-f", "mov"});
        break;
    case VideoFormat::kWebmVP9:
        // libvpx cannot encode alpha with alternate reference frames.
        args = {"-vf", "scale=out_color_matrix=bt709:out_range=tv", "-c:v", "libvpx-vp9",
                "-pix_fmt", "yuva420p", "-b:v", "0", "-crf", "30", "-deadline", "good",
                "-cpu-used", "4", "-row-mt", "1", "-auto-alt-ref", "0"};
        args.insert(args.end(), bt709.begin(), bt709.end());
        args.insert(args.end(), {"-f", "webm"});
        break;
    case VideoFormat::kMatroskaFFV1:
        // FFV1 stores the RGB channels and alpha as they are, so this case needs neither the YUV
        // conversion nor its tags.
        args = {"-c:v", "ffv1", "-level", "3", "-pix_fmt", "bgra", "-f", "matroska"};
        break;
    case VideoFormat::kMp4H264:
        // yuv420p drops alpha and keeps one chroma sample per 2 x 2 pixels, so libx264 rejects an
        // odd width or height.
        args = {"-vf", "scale=out_color_matrix=bt709:out_range=tv", "-c:v", "libx264", "-preset",
                "medium", "-crf", "18", "-pix_fmt", "yuv420p", "-movflags", "+faststart"};
        args.insert(args.end(), bt709.begin(), bt709.end());
        args.insert(args.end(), {"-f", "mp4"});
        break;
    }
    return args;
}

}  // namespace

std::optional<VideoFormat> VideoFormatForPath(const std::string& path) {
    const std::string extension = LowerExtension(path);
    if (extension == ".mov") return VideoFormat::kQuickTimeProRes;
    if (extension == ".webm") return VideoFormat::kWebmVP9;
    if (extension == ".mkv") return VideoFormat::kMatroskaFFV1;
    if (extension == ".mp4" || extension == ".m4v") return VideoFormat::kMp4H264;
    return std::nullopt;
}

VideoFormatTraits TraitsOf(VideoFormat format) {
    switch (format) {
    case VideoFormat::kQuickTimeProRes: return {true, false, "ProRes 4444 in QuickTime"};
    case VideoFormat::kWebmVP9: return {true, false, "VP9 with alpha in WebM"};
    case VideoFormat::kMatroskaFFV1: return {true, false, "lossless FFV1 in Matroska"};
    case VideoFormat::kMp4H264: return {false, true, "H.264 in MP4"};
    }
    return {false, false, "?"};
}

const char* SupportedVideoExtensions() {
    return ".mov, .webm, .mkv, .mp4, .m4v";
}

VideoWriter::VideoWriter(const std::string& path, VideoFormat format, uint32_t width,
                         uint32_t height, const Rational& fps)
    : width_(width), height_(height) {
    // Raw video has no header, so size, pixel layout and rate must be stated before "-i" to apply
    // to the input.
    std::vector<std::string> argv = {"ffmpeg", "-hide_banner", "-nostdin", "-v", "error",
                                     "-f", "rawvideo", "-pix_fmt", "rgba",
                                     "-s", std::to_string(width) + "x" + std::to_string(height),
                                     "-framerate", fps.ToString(), "-i", "pipe:0", "-an"};
    const std::vector<std::string> codec = CodecArguments(format);
    argv.insert(argv.end(), codec.begin(), codec.end());
    // With -nostdin ffmpeg cannot ask about an existing file and would quit without "-y". The path
    // follows the options that apply to it.
    argv.insert(argv.end(), {"-y", path});
    ffmpeg_ = std::make_unique<ChildProcess>(argv, ChildProcess::PipeTo::kStandardInput);
}

VideoWriter::~VideoWriter() = default;

void VideoWriter::Write(const Image& frame) {
    // ffmpeg cuts the stream every width * height * 4 bytes (921600 at 640 x 360), so one frame of
    // another size would shift all later ones.
    if (frame.width != width_ || frame.height != height_) {
        throw Error("frame size does not match the video being written");
    }
    if (!ffmpeg_->Write(frame.pixels.data(), frame.ByteSize())) {
        ffmpeg_->Wait();
        const std::string line = ffmpeg_->LastErrorLine();
        throw Error("ffmpeg stopped encoding" + (line.empty() ? std::string() : ": " + line));
    }
}

void VideoWriter::Finish() {
    // Encoders hold frames back and the container is completed at the end, so an error can first
    // show here, after every Write succeeded.
    if (ffmpeg_->Wait() != 0) {
        const std::string line = ffmpeg_->LastErrorLine();
        throw Error("ffmpeg failed to finish the video" +
                    (line.empty() ? std::string() : ": " + line));
    }
}

}  // namespace media
