// The clock behind the `time`, `deltaTime` and `frame` uniforms.
//
// By default an instance runs on its own wall clock from its construction.
// When the process starts with FX_DEMO_CLOCK in its environment (any value,
// even empty), time follows the host's set-time calls instead, so a render
// driven by a host clock is repeatable frame for frame.
#pragma once

#include <cstdint>

class TimeBase {
public:
    TimeBase();

    // Once per processed frame, before any uniform is set: counts the frame
    // and derives time and deltaTime. `hostTime` is the last host time sent.
    void Advance(double hostTime);

    float Time() const { return time_; }
    float DeltaTime() const { return deltaTime_; }
    int32_t Frame() const { return frame_; }

    // Whether time follows the host. Decided the first time any instance of
    // the process asks, and fixed for the life of the process.
    static bool FollowsHostClock();

private:
    int64_t startNanoseconds_;
    float time_ = 0.0f;
    float deltaTime_ = 0.0f;
    float previousTime_ = 0.0f;
    int32_t frame_ = 0;
};
