// The clock and the standard uniforms, read back from a probe plug-in that
// draws its uniforms into a float framebuffer. Whether time follows the
// host is decided once per process, so CTest runs the HostClock and
// OwnClock groups in separate processes with and without FX_DEMO_CLOCK.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "GLTestSupport.h"
#include "harness/HostFramebuffer.h"
#include "harness/Instance.h"
#include "harness/Texture.h"

namespace {

// The order is that of the floats read back: the first pixel's four channels hold time to bpm, the
// second pixel's width to level.
struct Uniforms {
    float time, deltaTime, frame, bpm;
    float width, height, phase, level;
};

class ProbeTest : public testing::Test {
protected:
    // The context comes first because the texture, framebuffer and plug-in instance need it. Two
    // RGBA pixels give the eight floats of Uniforms, and a float format keeps values such as
    // 4095.9 from being clamped to 0..1. The 640 by 360 viewport differs from the target's size,
    // so the width and height read back are known to come from the viewport.
    void SetUp() override {
        testsupport::Context();
        const float black[4] = {0, 0, 0, 0};
        input_ = harness::Texture::FromFloats(1, 1, black, harness::PixelFormat::kRGBA32F);
        target_ = std::make_unique<harness::HostFramebuffer>(2, 1, harness::PixelFormat::kRGBA32F);
        instance_ = std::make_unique<harness::Instance>(testsupport::Plugin(TIME_PROBE_PLUGIN),
                                                        FFGLViewport{0, 0, 640, 360});
    }
    // Releases the instance before the target and input it was drawing with.
    void TearDown() override {
        instance_.reset();
        target_.reset();
        input_ = harness::Texture();
    }

    Uniforms Frame() {
        // EXPECT rather than ASSERT, because a fatal assertion returns without a value and cannot
        // be used in a function that returns one.
        EXPECT_TRUE(instance_->ProcessFrame(*target_, {&input_}));
        const std::vector<float> v = target_->ReadFloats();
        return {v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]};
    }

    harness::Texture input_;
    std::unique_ptr<harness::HostFramebuffer> target_;
    std::unique_ptr<harness::Instance> instance_;
};

using HostClock = ProbeTest;
using OwnClock = ProbeTest;

TEST_F(HostClock, StandsStillWithoutHostTime) {
    for (int i = 1; i <= 3; ++i) {
        const Uniforms u = Frame();
        EXPECT_EQ(u.time, 0.0f);
        EXPECT_EQ(u.deltaTime, 0.0f);
        EXPECT_EQ(u.frame, static_cast<float>(i)) << "frames count from 1";
    }
}

TEST_F(HostClock, FollowsTheHostWithClampedSteps) {
    // The rows build on one another, as deltaTime is the step from the previous row held to
    // 0..0.25. From 100.1 back to 99.0 gives 0, and on to 109.0 gives 0.25. At 4096.1 the wrapped
    // time is 0.1, which is behind 4095.9, so that step is 0 too.
    const struct {
        double hostTime;
        float time;
        float deltaTime;
    } steps[] = {
        {100.0, 100.0f, 0.25f},           // first jump from 0 is capped
        {100.1, 100.1f, 0.1f},            // ordinary step
        {100.1, 100.1f, 0.0f},            // host clock stands still
        {99.0, 99.0f, 0.0f},              // goes back
        {109.0, 109.0f, 0.25f},           // jumps 10 s ahead
        {4095.9, 4095.9f, 0.25f},
        {4096.1, 0.1f, 0.0f},             // wraps at 4096 s
        {4096.2, 0.2f, 0.1f},
    };
    for (const auto& s : steps) {
        ASSERT_TRUE(instance_->SetTime(s.hostTime));
        const Uniforms u = Frame();
        EXPECT_NEAR(u.time, s.time, 1e-3) << "host time " << s.hostTime;
        EXPECT_NEAR(u.deltaTime, s.deltaTime, 1e-3) << "host time " << s.hostTime;
    }
}

TEST_F(HostClock, BeatResizeAndParametersReachTheProgram) {
    Uniforms u = Frame();
    EXPECT_EQ(u.bpm, 120.0f) << "bpm before the host sends beat info";
    EXPECT_EQ(u.phase, 0.0f);
    EXPECT_EQ(u.width, 640.0f);
    EXPECT_EQ(u.height, 360.0f);
    EXPECT_EQ(u.level, 0.5f);

    ASSERT_TRUE(instance_->SetBeatInfo(128.0f, 0.75f));
    ASSERT_TRUE(instance_->Resize(FFGLViewport{0, 0, 320, 200}));
    ASSERT_TRUE(instance_->SetParameter(0, 0.125f));
    u = Frame();
    EXPECT_EQ(u.bpm, 128.0f);
    EXPECT_EQ(u.phase, 0.75f);
    EXPECT_EQ(u.width, 320.0f);
    EXPECT_EQ(u.height, 200.0f);
    EXPECT_EQ(u.level, 0.125f);
}

TEST_F(OwnClock, RunsOnTheWallClockUnclamped) {
    ASSERT_TRUE(instance_->SetTime(1000.0));
    const Uniforms first = Frame();
    EXPECT_LT(first.time, 5.0f) << "host time is ignored";
    // Sleeps well past the 0.25 cap of the host clock, so a clamped step could not exceed 0.55.
    // The limits of 5 seconds leave room for a slow machine.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    const Uniforms second = Frame();
    EXPECT_GT(second.deltaTime, 0.55f) << "a stall shows in full, no clamp";
    EXPECT_LT(second.deltaTime, 5.0f);
    EXPECT_NEAR(second.time - first.time, second.deltaTime, 1e-4);
    EXPECT_EQ(second.frame, 2.0f);
}

TEST_F(OwnClock, SwitchIsReadOncePerProcess) {
    // This first frame makes the process settle its choice of clock before the variable is
    // changed. If host time were followed afterwards, u.time would read 1000.
    Frame();
    setenv("FX_DEMO_CLOCK", "1", 1);
    ASSERT_TRUE(instance_->SetTime(1000.0));
    const Uniforms u = Frame();
    // Removed before the check, so the variable does not stay set for later tests in the same
    // process.
    unsetenv("FX_DEMO_CLOCK");
    EXPECT_LT(u.time, 5.0f) << "setting the variable later changes nothing";
}

}  // namespace
