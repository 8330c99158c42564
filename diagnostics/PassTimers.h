// GPU time of the frame's pass slots, averaged over 30 frames of every
// instance together and printed to the standard error stream. Switched on
// for the life of the process when "FX_PASS_TIMES" is set as the plug-in
// loads; it waits for the GPU at the end of each frame, so it slows the
// frame down and is for measuring only. Off, each call tests one flag.
#pragma once

#include <GL/glew.h>

#include <cstdio>
#include <string>
#include <vector>

namespace diagnostics {

class PassTimers {
public:
    // Room for the slots a frame may name.
    static constexpr int kMaxSlots = 16;
    static constexpr int kFramesPerLine = 30;

    // The process's timers, switched by the environment at load.
    static PassTimers& Process();

    explicit PassTimers(bool enabled, std::FILE* out = stderr) : enabled_(enabled), out_(out) {}

    bool Enabled() const { return enabled_; }
    // The slots' names, in slot order, as the line prints them; a slot
    // beyond them (or beyond kMaxSlots) is not timed.
    void NameSlots(std::vector<std::string> names);
    // A stage begins; the running one, if any, ends.
    void BeginPassTimer(int slot);
    // Ends the running stage, adds this frame's results (waiting for them)
    // and prints the averages every 30th frame.
    void EndFrameTimers();
    // Ends a query left running by a frame that did not reach its end, so
    // none runs on into the host's own GL work.
    void StopRunning();

private:
    // Query objects belong to the context that made them: one set per
    // context, with the frame's own marks.
    struct ContextQueries {
        void* context = nullptr;
        GLuint names[kMaxSlots] = {};
        bool made = false;  // a driver out of names leaves the set to the next frame
        bool pending[kMaxSlots] = {};
        int active = -1;
    };
    ContextQueries& Current();
    static void Make(ContextQueries& queries);

    bool enabled_;
    std::FILE* out_;
    std::vector<ContextQueries> contexts_;
    std::vector<std::string> slotNames_;
    double sums_[kMaxSlots] = {};  // milliseconds since the last line
    int frames_ = 0;
};

// Ends a query that a frame left running when the frame leaves early.
class PassTimerFrameScope {
public:
    explicit PassTimerFrameScope(PassTimers& timers) : timers_(timers) {}
    ~PassTimerFrameScope() { timers_.StopRunning(); }
    PassTimerFrameScope(const PassTimerFrameScope&) = delete;
    PassTimerFrameScope& operator=(const PassTimerFrameScope&) = delete;

private:
    PassTimers& timers_;
};

}  // namespace diagnostics
