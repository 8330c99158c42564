// The sizes of the effect-memory targets, as pure functions: outputs up to
// 4K are checked without rendering them.
#include <gtest/gtest.h>

#include "framework/memory/EffectMemory.h"

namespace {

using fx::TargetSize;

// Checks the size arithmetic for effect memory with plain numbers, so no GL context is needed.
// Each table row goes through one function: PrePassSize for the pre-pass, CappedMemorySize for
// echo frames and state. Width and height are compared separately, so a failure names the row and
// the side.
TEST(MemorySizes, PrePass) {
    struct Case {
        const char* what;
        // The unclamped height is the one before the 16-pixel minimum, as in the tiny row: 5
        // becomes 16.
        int renderWidth, renderHeight, renderHeightUnclamped;
        // Zero means no fixed size.
        int fixedWidth, fixedHeight;
        TargetSize expected;
    };
    const Case cases[] = {
        {"1080p keeps 720 lines", 1920, 1080, 1080, 0, 0, {1280, 720}},
        {"4K is capped at the budget", 3840, 2160, 2160, 0, 0, {1357, 763}},
        {"720p is full size", 1280, 720, 720, 0, 0, {1280, 720}},
        {"360p is full size", 640, 360, 360, 0, 0, {640, 360}},
        {"tiny: the render minimum", 16, 16, 5, 0, 0, {16, 16}},
        {"a fixed size whatever the output", 3840, 2160, 2160, 64, 64, {64, 64}},
        {"a fixed size on a small output", 64, 32, 32, 64, 64, {64, 64}},
    };
    for (const Case& c : cases) {
        fx::FXConfig config;
        config.preOn = true;
        config.preFixedWidth = c.fixedWidth;
        config.preFixedHeight = c.fixedHeight;
        const TargetSize size =
            fx::PrePassSize(config, c.renderWidth, c.renderHeight, c.renderHeightUnclamped);
        EXPECT_EQ(size.width, c.expected.width) << c.what;
        EXPECT_EQ(size.height, c.expected.height) << c.what;
    }
}

// The cap is on area, not on each side: 16000 x 8 is far below 1920 x 1080 pixels and passes
// whole. Rounding comes before the minimum matters: 65 * 0.5 = 32.5 gives 33, while 4 * 0.5 = 2 is
// raised to 8.
TEST(MemorySizes, EchoAndStateAreCappedAtFullHd) {
    struct Case {
        const char* what;
        int viewportWidth, viewportHeight;
        float scale;
        TargetSize expected;
    };
    const Case cases[] = {
        {"echo default at 1080p", 1920, 1080, 0.5f, {960, 540}},
        {"scale 1 at 1440p", 2560, 1440, 1.0f, {1920, 1080}},
        {"scale 1 at 4K", 3840, 2160, 1.0f, {1920, 1080}},
        {"half of 8K", 7680, 4320, 0.5f, {1920, 1080}},
        {"halves round away from zero", 65, 33, 0.5f, {33, 17}},
        {"at least 8 a side", 10, 4, 0.5f, {8, 8}},
        {"a long strip keeps its 8 lines", 16000, 8, 1.0f, {16000, 8}},
    };
    for (const Case& c : cases) {
        const TargetSize size = fx::CappedMemorySize(c.viewportWidth, c.viewportHeight, c.scale);
        EXPECT_EQ(size.width, c.expected.width) << c.what;
        EXPECT_EQ(size.height, c.expected.height) << c.what;
    }
}

}  // namespace
