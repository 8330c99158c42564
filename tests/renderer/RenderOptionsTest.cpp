// The parts of fxrun render's command line that need no process to check:
// colours, frame file names, and which output a name asks for.
#include <gtest/gtest.h>

#include "harness/fxrun/Command.h"
#include "harness/fxrun/RenderOptions.h"

namespace {

// Accepted forms are a name in either case, six hex digits with or without '#', and three decimal
// numbers. For example, "#ff8000" gives 0x80 = 128 for green, while "10,20,256" fails because 256
// does not fit a channel.
TEST(RenderOptions, BackgroundColours) {
    const struct {
        const char* text;
        bool valid;
        uint8_t r, g, b;
    } cases[] = {
        {"black", true, 0, 0, 0},        {"White", true, 255, 255, 255},
        {"#ff8000", true, 255, 128, 0},  {"0a0B0c", true, 10, 11, 12},
        {"10,20,30", true, 10, 20, 30},  {"10,20", false, 0, 0, 0},
        {"10,20,256", false, 0, 0, 0},   {"#ff80", false, 0, 0, 0},
        {"purple", false, 0, 0, 0},      {"1,2,3,4", false, 0, 0, 0},
    };
    for (const auto& c : cases) {
        const auto colour = fxrun::ParseColour(c.text);
        // A mismatch ends the whole test here, so the reads through colour below happen only when
        // a value was both expected and returned.
        ASSERT_EQ(bool(colour), c.valid) << c.text;
        // The zeros in the invalid rows are never compared.
        if (!colour) continue;
        EXPECT_EQ(colour->r, c.r) << c.text;
        EXPECT_EQ(colour->g, c.g) << c.text;
        EXPECT_EQ(colour->b, c.b) << c.text;
    }
}

// The number is padded to the width in the pattern and is never cut: 7 under %04d gives 0007, and
// 12345 under a plain %d stays whole. "%%" becomes one literal percent sign.
TEST(RenderOptions, SequenceFileNames) {
    EXPECT_EQ(fxrun::SequenceFileName("out/f_%04d.png", 7), "out/f_0007.png");
    EXPECT_EQ(fxrun::SequenceFileName("out/%d.png", 12345), "out/12345.png");
    EXPECT_EQ(fxrun::SequenceFileName("100%%/%03d.png", 5), "100%/005.png");
}

TEST(RenderOptions, OutputKindFromTheName) {
    const struct {
        const char* output;
        fxrun::OutputKind kind;
        const char* path;  // what -o becomes
    } cases[] = {
        {"a.MOV", fxrun::OutputKind::kVideo, "a.MOV"},
        {"frames/", fxrun::OutputKind::kPngSequence, "frames/frame_%04d.png"},
        {"f/x_%05d.png", fxrun::OutputKind::kPngSequence, "f/x_%05d.png"},
        {"one.png", fxrun::OutputKind::kSinglePng, "one.png"},
    };
    for (const auto& c : cases) {
        const fxrun::RenderOptions o = fxrun::ParseRenderOptions({"-o", c.output});
        EXPECT_EQ(o.outputKind, c.kind) << c.output;
        // Only the name ending in '/' is changed, by gaining a default frame pattern. "a.MOV"
        // counts as video despite its capitals, which the path keeps.
        EXPECT_EQ(o.output, c.path) << c.output;
    }
}

// Only the usage exit code is checked, not the message, so a new row should break just one rule;
// with two faults it would still pass after the check it was meant for had gone.
TEST(RenderOptions, CommandLinesThatMakeNoSense) {
    const std::vector<std::vector<std::string>> cases = {
        {},                                        // nothing to write
        {"-o", "a.avi"},                           // unknown container
        {"-o", "f/%d_%d.png"},                     // two frame numbers
        {"-o", "f/%04d.jpg"},                      // sequences are PNG
        {"-o", "a.mp4", "--contact-sheet", "s.jpg"},
        {"-o", "a.png", "--contact-sheet", "a.png"},
        {"-o", "a.mp4", "--frames", "3", "--duration", "1"},
        {"-o", "a.mp4", "--size", "640"},
        {"-o", "a.mp4", "--size", "0x480"},
        {"-o", "a.mp4", "--size", "640x480x2"},
        {"-o", "a.mp4", "--fps", "0"},
        {"-o", "a.mp4", "--frames", "-1"},
        {"-o", "a.mp4", "--start", "-1"},
        {"-o", "a.mp4", "--bpm", "0"},
        {"-o", "a.mp4", "--set", "NoEquals"},
        {"-o", "a.mp4", "--frames"},               // value missing
        {"-o", "a.mp4", "--bogus"},
        {"in.mp4", "other.mp4", "-o", "a.mp4"},   // two inputs
        {"--sweep", "Mix=0,1", "--contact-sheet", "s.png", "--sheet-area", "0,0,16"},
        {"--sweep", "Mix=0,1", "--contact-sheet", "s.png", "--sheet-area", "0,0,0,16"},
        {"--sweep", "Mix=0,1", "--contact-sheet", "s.png", "--sheet-area", "0,0,16,9,1"},
        {"--contact-sheet", "s.png", "--sheet-area", "0,0,16,9"},  // a sweep's only
    };
    for (const auto& arguments : cases) {
        std::string line;
        for (const auto& a : arguments) line += a + " ";
        try {
            fxrun::ParseRenderOptions(arguments);
            // Reached only when parsing did not throw. The failure is not fatal, so the remaining
            // rows still run.
            ADD_FAILURE() << "accepted: " << line;
        } catch (const fxrun::CommandError& e) {
            // Any other exception type is not caught here and ends the test at that row.
            EXPECT_EQ(e.Code(), fxrun::kExitUsage) << line;
        }
    }
}

}  // namespace
