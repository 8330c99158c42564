// The step the framework's clocks advance by each frame (the physics and
// its fields, the state passes): the host time since the last step, never
// below 1/240 s and never above 1/15 s, so a stall flings nothing; a clock
// that restarts, stands still or runs back steps 1/60 s.
#pragma once

#include <algorithm>

namespace fx {

struct FrameStep {
    static constexpr double kRestart = 1.0 / 60.0;
    static constexpr double kMin = 1.0 / 240.0;
    static constexpr double kMax = 1.0 / 15.0;

    static double Of(double elapsed) { return std::clamp(elapsed, kMin, kMax); }
};

}  // namespace fx
