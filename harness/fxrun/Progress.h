// The progress of a long render on the standard error: a bar redrawn in
// place on a terminal; in a log (--progress without a terminal) a line
// every tenth of the way, since carriage returns make logs unreadable.
#pragma once

#include <chrono>
#include <cstdint>

namespace fxrun {

class Progress {
public:
    enum class Mode { kOff, kTerminal, kLog };
    // `planned` frames, or negative when the length is unknown.
    Progress(Mode mode, int64_t planned);
    // After each frame, with the number of frames done.
    void Update(int64_t done);
    // Ends the bar's line. Called on success and failure alike, so an error
    // message starts on a line of its own.
    void Finish();

    double ElapsedSeconds() const;

private:
    void Draw(int64_t done);

    Mode mode_;
    int64_t planned_;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point lastDraw_;
    int64_t lastDone_ = 0;
    int lastTenth_ = -1;
    bool drawn_ = false;
};

}  // namespace fxrun
