/*
 * Turns a clip, a numbered image sequence or a folder of PNGs into RGBA frames by running ffprobe
 * and ffmpeg as child processes. ProbeVideo runs ffprobe to its end and parses the key=value lines
 * it prints; the result goes into a Request, where the codec name decides which decoder is asked
 * for. The VideoReader constructor builds the ffmpeg command line and starts it, and each Read
 * then takes one frame's bytes off the pipe. InputArguments serves both tools, so they open the
 * input the same way.
 */
#include "harness/media/VideoReader.h"

#include <dirent.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <vector>

#include "harness/media/ChildProcess.h"
#include "harness/media/MediaError.h"

namespace media {

namespace {

// glob(3) reads these as wildcards; the folder name must match literally.
std::string GlobEscaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

// A folder that cannot be opened counts as having no PNGs. The suffix is compared
// case-sensitively, so "a.PNG" does not count.
bool HasPngFiles(const std::string& directory) {
    DIR* dir = opendir(directory.c_str());
    if (!dir) return false;
    bool found = false;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        // Longer than 4 characters, so a file called just ".png" is passed over.
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".png") == 0) {
            found = true;
            break;
        }
    }
    closedir(dir);
    return found;
}

// The demuxer options and the -i argument for one input.
std::vector<std::string> InputArguments(const std::string& path, SourceKind kind,
                                        const Rational& sequenceFps) {
    // ffmpeg applies input options to the -i that follows them, so the demuxer options have to
    // stand before it.
    switch (kind) {
    case SourceKind::kVideo: return {"-i", path};
    case SourceKind::kSequencePattern:
        return {"-f", "image2", "-framerate", sequenceFps.ToString(), "-i", path};
    case SourceKind::kImageDirectory:
        return {"-f",         "image2", "-pattern_type", "glob", "-framerate",
                sequenceFps.ToString(), "-i", GlobEscaped(path) + "/*.png"};
    }
    return {};
}

// Takes off one pair of quotes. The size check keeps a lone quote from counting as both ends.
std::string Unquoted(std::string value) {
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        value = value.substr(1, value.size() - 2);
    }
    return value;
}

// The whole field must be a finite number. "N/A", trailing text, and the "inf" or "nan" that
// strtod accepts all give the fallback, as a missing key does.
double NumberOr(const std::map<std::string, std::string>& fields, const std::string& key,
                double fallback) {
    const auto it = fields.find(key);
    if (it == fields.end()) return fallback;
    char* end = nullptr;
    const double value = std::strtod(it->second.c_str(), &end);
    return end != it->second.c_str() && *end == '\0' && std::isfinite(value) ? value : fallback;
}

// ffmpeg's last word, without the "<input>: " it starts with when the
// input is to blame: the caller's message names the input already.
std::string Fail(const ChildProcess& child, const std::string& path, const std::string& fallback) {
    std::string line = child.LastErrorLine();
    // rfind from position 0 tests for a prefix only. With the path "a.mp4", "a.mp4: Invalid data"
    // loses 5 + 2 characters and becomes "Invalid data".
    if (line.rfind(path + ": ", 0) == 0) line = line.substr(path.size() + 2);
    return line.empty() ? fallback : line;
}

}  // namespace

// Finds the first real number conversion: "f%04d.png" is a pattern, "100%%d.png" is not. Writing
// the bound as i + 1 < size also keeps an empty path from wrapping below zero.
bool IsSequencePattern(const std::string& path) {
    for (size_t i = 0; i + 1 < path.size(); ++i) {
        if (path[i] != '%') continue;
        if (path[i + 1] == '%') {
            // Steps over the second percent too, or the "%d" inside "%%d" would pass for a
            // conversion.
            ++i;
            continue;
        }
        size_t j = i + 1;
        while (j < path.size() && path[j] >= '0' && path[j] <= '9') ++j;
        if (j < path.size() && path[j] == 'd') return true;
    }
    return false;
}

VideoInfo ProbeVideo(const std::string& path, SourceKind kind, const Rational& sequenceFps) {
    // Checked first so that an empty folder gets a message of its own instead of whatever ffprobe
    // says about a glob without matches.
    if (kind == SourceKind::kImageDirectory && !HasPngFiles(path)) {
        throw Error("no .png files in the folder " + path);
    }
    std::vector<std::string> argv = {"ffprobe", "-v", "error", "-select_streams", "v:0",
                                     "-show_entries",
                                     "stream=codec_name,width,height,r_frame_rate,avg_frame_rate,"
                                     "nb_frames,duration:format=duration",
                                     "-of", "flat"};
    for (const std::string& a : InputArguments(path, kind, sequenceFps)) {
        // ffprobe takes the input as a plain argument, not after -i.
        if (a != "-i") argv.push_back(a);
    }
    ChildProcess ffprobe(argv, ChildProcess::PipeTo::kStandardOutput);
    // The pipe is read to its end before waiting: a child blocked on a full pipe would not exit.
    const std::string text = ffprobe.ReadAll();
    if (ffprobe.Wait() != 0) throw Error(Fail(ffprobe, path, "ffprobe failed"));

    // The flat writer prints one field per line, such as streams.stream.0.width=1920 or
    // streams.stream.0.codec_name="vp9".
    std::map<std::string, std::string> fields;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        // Split at the first equals sign, so one inside a value stays part of the value.
        const size_t equals = line.find('=');
        if (equals != std::string::npos) {
            fields[line.substr(0, equals)] = Unquoted(line.substr(equals + 1));
        }
        // When the last line has no newline, end is the text's size and this moves start past it,
        // which ends the loop.
        start = end + 1;
    }
    const std::string stream = "streams.stream.0.";
    if (!fields.count(stream + "width")) throw Error("no video stream in it");

    VideoInfo info;
    const double width = NumberOr(fields, stream + "width", 0);
    const double height = NumberOr(fields, stream + "height", 0);
    if (width < 1 || height < 1) throw Error("the video stream has no picture size");
    info.width = static_cast<uint32_t>(width);
    info.height = static_cast<uint32_t>(height);
    info.codec = fields[stream + "codec_name"];
    // The base rate is preferred. A rate given as "0/0" does not parse, and then the average rate
    // gets its turn.
    for (const char* key : {"r_frame_rate", "avg_frame_rate"}) {
        const auto rate = ParseRational(fields[stream + key]);
        if (rate && rate->IsPositive()) {
            info.fps = *rate;
            break;
        }
    }
    // Whatever rate ffprobe reports for images is replaced by the caller's.
    if (kind != SourceKind::kVideo) info.fps = sequenceFps;
    // Last resort, for sequences too, so that the returned rate is positive in every case.
    if (!info.fps.IsPositive()) info.fps = Rational{25, 1};
    // The stream's own duration wins, then the container's, then -1 for unknown.
    info.duration = NumberOr(fields, stream + "duration", NumberOr(fields, "format.duration", -1));
    info.frameCount = static_cast<int64_t>(NumberOr(fields, stream + "nb_frames", -1));
    return info;
}

VideoReader::VideoReader(const Request& request) : request_(request) {
    std::vector<std::string> argv = {"ffmpeg", "-hide_banner", "-nostdin", "-v", "error"};
    // ffmpeg's own VP8/VP9 decoders drop the alpha that WebM keeps beside
    // the picture; libvpx's decoders return it.
    if (request.info.codec == "vp9") argv.insert(argv.end(), {"-c:v", "libvpx-vp9"});
    if (request.info.codec == "vp8") argv.insert(argv.end(), {"-c:v", "libvpx"});
    // Placed before -i, -ss seeks in the input instead of decoding and dropping everything up to
    // the start.
    if (request.startSeconds > 0.0) {
        argv.insert(argv.end(), {"-ss", std::to_string(request.startSeconds)});
    }
    for (const std::string& a : InputArguments(request.path, request.kind, request.fps)) {
        argv.push_back(a);
    }
    std::string filters;
    // Sequences already got their rate from -framerate. A video at 30/1 scaled to 1280x720 gets
    // "fps=30/1,scale=1280:720:flags=bicubic,format=rgba".
    if (request.kind == SourceKind::kVideo) filters = "fps=" + request.fps.ToString() + ",";
    filters += "scale=" + std::to_string(request.width) + ":" + std::to_string(request.height) +
               ":flags=bicubic,format=rgba";
    argv.insert(argv.end(), {"-map", "0:v:0", "-an", "-sn", "-dn", "-vf", filters});
    if (request.maxFrames >= 0) {
        argv.insert(argv.end(), {"-frames:v", std::to_string(request.maxFrames)});
    }
    // Raw video has no headers or frame marks. Read finds the frame boundaries by counting bytes
    // alone, so the scale filter and the size Read uses must agree.
    argv.insert(argv.end(), {"-f", "rawvideo", "-pix_fmt", "rgba", "pipe:1"});
    ffmpeg_ = std::make_unique<ChildProcess>(argv, ChildProcess::PipeTo::kStandardOutput);
}

// Defined here because the header only declares ChildProcess, and unique_ptr needs the complete
// type to delete it.
VideoReader::~VideoReader() = default;

bool VideoReader::Read(Image& frame) {
    if (ended_) return false;
    // A frame passed in again at the right size keeps its buffer; any other is replaced.
    if (frame.width != request_.width || frame.height != request_.height) {
        frame = Image(request_.width, request_.height);
    }
    const size_t got = ffmpeg_->Read(frame.pixels.data(), frame.ByteSize());
    if (got == frame.ByteSize()) return true;
    // Set before anything below can throw, so that a later Read returns false instead of touching
    // the finished child again.
    ended_ = true;
    // The exit status comes before the check for a partial frame, because ffmpeg's own message
    // explains more than a short count does.
    if (ffmpeg_->Wait() != 0) {
        throw Error(Fail(*ffmpeg_, request_.path, "ffmpeg failed while decoding"));
    }
    if (got != 0) throw Error("the decoded stream ended inside a frame");
    return false;
}

}  // namespace media
