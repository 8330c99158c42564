// What starting and talking to a child process leaves the same on every OS.
#include "harness/media/ChildProcess.h"

namespace media {

// Read comes back short only when the stream is over, so a partly filled buffer ends the loop.
// Output of exactly 4096 bytes takes a second call, which returns 0.
std::string ChildProcess::ReadAll() {
    std::string text;
    char buffer[4096];
    for (;;) {
        const size_t n = Read(buffer, sizeof buffer);
        text.append(buffer, n);
        if (n < sizeof buffer) break;
    }
    return text;
}

// Walks backwards line by line: for "a\nb\r\n" the piece after the last newline is empty, so the
// next one, "b", is returned without its carriage return.
std::string ChildProcess::LastErrorLine() const {
    const std::string text = ErrorText();
    size_t end = text.size();
    while (end > 0) {
        const size_t start = text.rfind('\n', end - 1);
        const size_t from = start == std::string::npos ? 0 : start + 1;
        std::string line = text.substr(from, end - from);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        if (!line.empty()) return line;
        if (start == std::string::npos) break;
        end = start;
    }
    return {};
}

}  // namespace media
