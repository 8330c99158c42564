// Failures of the media library. The renderer tells a missing tool (ffmpeg
// not installed) from a file ffmpeg could not handle, since the first is a
// broken machine and the second a broken file.
#pragma once

#include <stdexcept>
#include <string>

namespace media {

class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A program (ffmpeg, ffprobe) could not be started at all.
class ToolNotFound : public Error {
public:
    using Error::Error;
};

}  // namespace media
