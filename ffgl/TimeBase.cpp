#include "ffgl/TimeBase.h"

#include <cmath>

#include "platform/Platform.h"

namespace {
// Host clocks run for hours; folding them keeps float precision usable in
// shaders (a float at 4096 s still resolves a quarter millisecond).
constexpr double kHostClockPeriod = 4096.0;
// A host that jumps ahead (seek, stall) must not fling the simulation.
constexpr float kMaxHostStep = 0.25f;
}  // namespace

TimeBase::TimeBase() : startNanoseconds_(platform::WallClockNanoseconds()) {}

bool TimeBase::FollowsHostClock() {
    static const bool followsHost = platform::GetEnv("FX_DEMO_CLOCK").has_value();
    return followsHost;
}

void TimeBase::Advance(double hostTime) {
    ++frame_;
    float t;
    if (FollowsHostClock()) {
        t = static_cast<float>(std::fmod(hostTime, kHostClockPeriod));
        const float d = t - previousTime_;
        // A wrap, a clock standing still or running backwards gives 0.
        deltaTime_ = d > kMaxHostStep ? kMaxHostStep : (d > 0.0f ? d : 0.0f);
    } else {
        const int64_t elapsed = platform::WallClockNanoseconds() - startNanoseconds_;
        t = static_cast<float>(static_cast<double>(elapsed) / 1000000.0 / 1000.0);
        deltaTime_ = t - previousTime_;
    }
    time_ = t;
    previousTime_ = t;
}
