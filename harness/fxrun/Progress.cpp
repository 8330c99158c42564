/*
 * Reports how far a render has come, with its average speed and an estimate of the time left.
 * Update takes the running frame count and decides whether a redraw is due, Draw builds and prints
 * the line, and Finish closes it. The stored count and the drawn flag link them, so Finish can
 * show the final count even when Update skipped that redraw.
 */
#include "harness/fxrun/Progress.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace fxrun {

namespace {

constexpr int kBarWidth = 24;

// Gives 3725 seconds as 1:02:05 and 75 as 1:15; a negative time counts as zero.
std::string Clock(double seconds) {
    const long s = std::lround(std::max(0.0, seconds));
    char text[32];
    if (s >= 3600) {
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    } else {
        std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
    }
    return text;
}

}  // namespace

Progress::Progress(Mode mode, int64_t planned)
    : mode_(mode), planned_(planned), start_(std::chrono::steady_clock::now()),
      lastDraw_(start_) {}

double Progress::ElapsedSeconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

void Progress::Update(int64_t done) {
    // Stored before the early returns below, since Finish redraws with this count.
    lastDone_ = done;
    if (mode_ == Mode::kOff) return;
    const auto now = std::chrono::steady_clock::now();
    if (mode_ == Mode::kTerminal) {
        // A few redraws a second are enough to look alive.
        if (drawn_ && now - lastDraw_ < std::chrono::milliseconds(200)) return;
    } else {
        // With 250 frames planned, 24 done gives 0 and 25 gives 1, so a line appears when the
        // tenth changes. lastTenth_ starts at -1, so the first frame prints one too.
        const int tenth = planned_ > 0 ? int(std::min<int64_t>(10, done * 10 / planned_)) : -1;
        const bool due = planned_ > 0 ? tenth != lastTenth_
                                      : now - lastDraw_ >= std::chrono::seconds(5);
        if (!due) return;
        lastTenth_ = tenth;
    }
    lastDraw_ = now;
    Draw(done);
}

void Progress::Draw(int64_t done) {
    const double elapsed = ElapsedSeconds();
    const double rate = elapsed > 0 ? done / elapsed : 0.0;
    std::string line;
    char text[96];
    if (planned_ > 0) {
        // 50 of 100 frames fill 12 of the 24 cells. The cap keeps the number of dots from going
        // below zero if done passes planned.
        const int filled = int(std::min<int64_t>(kBarWidth, done * kBarWidth / planned_));
        line = "[" + std::string(size_t(filled), '#') +
               std::string(size_t(kBarWidth - filled), '.') + "] ";
        std::snprintf(text, sizeof text, "%lld/%lld frames  %.1f fps", static_cast<long long>(done),
                      static_cast<long long>(planned_), rate);
        line += text;
        if (rate > 0 && done < planned_) line += "  " + Clock((planned_ - done) / rate) + " left";
    } else {
        std::snprintf(text, sizeof text, "%lld frames  %.1f fps", static_cast<long long>(done),
                      rate);
        line = text;
    }
    if (mode_ == Mode::kTerminal) {
        // \033[K clears what a longer previous line left on the right.
        std::fprintf(stderr, "\r%s\033[K", line.c_str());
    } else {
        std::fprintf(stderr, "%s\n", line.c_str());
    }
    std::fflush(stderr);
    drawn_ = true;
}

void Progress::Finish() {
    if (mode_ == Mode::kOff || !drawn_) return;
    if (mode_ == Mode::kTerminal) {
        Draw(lastDone_);
        std::fputc('\n', stderr);
        std::fflush(stderr);
    }
    // A second call then prints nothing.
    drawn_ = false;
}

}  // namespace fxrun
