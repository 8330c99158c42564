// The media pieces behind fxrun render that need neither GL nor a child
// process: alpha conversions, row order, rates, frame picking for the
// contact sheet, and the demo clip.
#include <gtest/gtest.h>

#include <cmath>

#include "harness/media/ContactSheet.h"
#include "harness/media/DemoClip.h"
#include "harness/media/Image.h"
#include "harness/media/Rational.h"

namespace {

// The four bytes replace the whole buffer, which is the right length only because the picture is
// 1x1.
media::Image OnePixel(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    media::Image image(1, 1);
    image.pixels = {r, g, b, a};
    return image;
}

// Goes through all 65536 pairs of colour and alpha. Red carries the value under test, and blue
// stays at 255 to check the top of the range.
TEST(Alpha, PremultiplyRoundTripLosesNoMoreThanAlphaAllows) {
    for (int a = 0; a < 256; ++a) {
        for (int c = 0; c < 256; ++c) {
            media::Image image = OnePixel(uint8_t(c), 0, 255, uint8_t(a));
            media::Premultiply(image);
            // Adding 127 before the division rounds to nearest: colour 200 at alpha 128 is 25727 /
            // 255, so 100.
            ASSERT_EQ(image.pixels[0], (c * a + 127) / 255) << "c " << c << " a " << a;
            media::Unpremultiply(image);
            if (a == 0) continue;  // no colour survives zero alpha
            // Premultiplied 8-bit colour has a + 1 levels: straight colour
            // comes back within half a level of it.
            ASSERT_LE(std::abs(image.pixels[0] - c), int(std::ceil(255.0 / (2 * a))))
                << "c " << c << " a " << a;
            ASSERT_EQ(image.pixels[2], 255) << "a full channel stays full, a " << a;
            ASSERT_EQ(image.pixels[3], a);
        }
    }
}

// The opposite order to the test above, and exact. Straight colour has 256 levels, never fewer
// than the a + 1 of premultiplied colour, so each level finds its way back.
TEST(Alpha, UnpremultiplyLosesNothingPremultipliedColourHeld) {
    for (int a = 1; a < 256; ++a) {
        // Premultiplied colour cannot exceed its alpha, so p stops at a.
        for (int p = 0; p <= a; ++p) {
            media::Image image = OnePixel(uint8_t(p), 0, 0, uint8_t(a));
            media::Unpremultiply(image);
            media::Premultiply(image);
            ASSERT_EQ(image.pixels[0], p) << "premultiplied " << p << " at alpha " << a;
        }
    }
}

TEST(Alpha, CompositeOverBackground) {
    // The background counts by 255 minus alpha. In the half case that is 127: red 100 + 10 * 127 /
    // 255 gives 105, green 0 + 99.6 gives 100, and blue 50 + 127 gives 177.
    const struct {
        uint8_t in[4];  // premultiplied
        uint8_t out[3];
    } cases[] = {
        {{0, 0, 0, 0}, {10, 200, 255}},       // transparent: background only
        {{40, 50, 60, 255}, {40, 50, 60}},    // opaque: colour only
        {{100, 0, 50, 128}, {105, 100, 177}}, // half: sum of both
    };
    for (const auto& c : cases) {
        media::Image image = OnePixel(c.in[0], c.in[1], c.in[2], c.in[3]);
        media::CompositeOver(image, media::Colour{10, 200, 255});
        // Whatever alpha came in, the result is opaque.
        EXPECT_EQ(image.pixels, (std::vector<uint8_t>{c.out[0], c.out[1], c.out[2], 255}))
            << "alpha " << int(c.in[3]);
    }
}

TEST(Rows, FlipSwapsTopAndBottomAndUndoesItself) {
    // Odd heights have a middle row that must stay in place, and a height of 1 must come through
    // unchanged.
    for (uint32_t height : {1u, 2u, 3u, 4u}) {
        media::Image image(2, height);
        // Row y is marked y + 1, so after the flip it must hold height - y: rows 1, 2, 3 become 3,
        // 2, 1.
        for (uint32_t y = 0; y < height; ++y) image.Pixel(1, y)[0] = uint8_t(y + 1);
        media::FlipRows(image);
        for (uint32_t y = 0; y < height; ++y) {
            EXPECT_EQ(image.Pixel(1, y)[0], height - y) << "height " << height << " row " << y;
        }
        media::FlipRows(image);
        for (uint32_t y = 0; y < height; ++y) EXPECT_EQ(image.Pixel(1, y)[0], y + 1);
    }
}

TEST(Rates, ParseAndPrint) {
    // Fractions are exact and in lowest terms: 12.5 is 125/10, kept as 25/2. The shown text may be
    // rounded, as 30000/1001 prints as 29.97.
    const struct {
        const char* text;
        int64_t num, den;  // den 0: refused
        const char* shown;
    } cases[] = {
        {"30", 30, 1, "30"},
        {"29.97", 2997, 100, "29.97"},
        {"30000/1001", 30000, 1001, "29.97"},
        {"12.5", 25, 2, "12.5"},
        {"0.5", 1, 2, "0.5"},
        {"30/0", 0, 0, ""},
        {"-30", 0, 0, ""},
        {"30fps", 0, 0, ""},
        {"", 0, 0, ""},
        {"1.1234567", 0, 0, ""},
    };
    for (const auto& c : cases) {
        const auto rate = media::ParseRational(c.text);
        if (c.den == 0) {
            EXPECT_FALSE(rate) << c.text;
            continue;
        }
        ASSERT_TRUE(rate) << c.text;
        EXPECT_EQ(rate->num, c.num) << c.text;
        EXPECT_EQ(rate->den, c.den) << c.text;
        EXPECT_EQ(media::FormatRate(*rate), c.shown) << c.text;
    }
}

TEST(ContactSheetFrames, EvenlySpacedFromFirstToLast) {
    // With 120 frames and 4 places the step is 119 / 3, giving 0, 39.7, 79.3 and 119, rounded to
    // nearest. More places than frames gives each frame once, a single place takes the middle
    // frame, and no frames give an empty list.
    const struct {
        int64_t total;
        int count;
        std::vector<int64_t> indices;
    } cases[] = {
        {120, 4, {0, 40, 79, 119}},
        {10, 12, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {5, 1, {2}},
        {0, 12, {}},
        {3, 3, {0, 1, 2}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(media::ContactSheet::EvenlySpaced(c.total, c.count), c.indices)
            << c.total << " frames, " << c.count << " on the sheet";
    }
}

// Where the figure is in a frame: the bounds of its alpha and the count of
// soft (neither empty nor full) pixels.
struct Coverage {
    // The bounds start inside out, so the first covered pixel sets all four. A frame with no
    // coverage keeps left greater than right.
    uint32_t left = UINT32_MAX, right = 0, top = UINT32_MAX, bottom = 0;
    size_t soft = 0, solid = 0;
};

// Even an alpha of 1 widens the bounds, so they enclose the soft edge as well as the solid body.
Coverage Measure(const media::Image& frame) {
    Coverage c;
    for (uint32_t y = 0; y < frame.height; ++y) {
        for (uint32_t x = 0; x < frame.width; ++x) {
            const uint8_t a = frame.Pixel(x, y)[3];
            if (a == 0) continue;
            c.left = std::min(c.left, x);
            c.right = std::max(c.right, x);
            c.top = std::min(c.top, y);
            c.bottom = std::max(c.bottom, y);
            (a == 255 ? c.solid : c.soft)++;
        }
    }
    return c;
}

// Draws the clip at a given time on a fresh 320x180 frame, the size that the pixel counts and
// margins in the tests below assume.
media::Image DemoFrame(double seconds) {
    media::Image frame(320, 180);
    media::RenderDemoFrame(seconds, frame);
    return frame;
}

TEST(DemoClipFrames, IsTheSameEveryTime) {
    EXPECT_EQ(DemoFrame(1.234).pixels, DemoFrame(1.234).pixels);
    EXPECT_NE(DemoFrame(1.234).pixels, DemoFrame(1.268).pixels) << "it moves between frames";
}

TEST(DemoClipFrames, AFigureWithSoftEdgesOverTransparency) {
    for (double t : {0.0, 1.0, 2.0, 3.9}) {
        const media::Image frame = DemoFrame(t);
        const Coverage c = Measure(frame);
        // This has to stop the test before the bounds are used: with an empty frame the unsigned
        // bottom - top would wrap round.
        ASSERT_GT(c.solid, 1000u) << "a body, at " << t << " s";
        EXPECT_GT(c.soft, c.solid / 20) << "soft edges all round, at " << t << " s";
        // Head to feet, most of the frame's height, and all in the picture.
        EXPECT_GT(c.bottom - c.top, frame.height / 2) << t;
        // The first and last columns must be empty, or the figure could be cut off at the side.
        EXPECT_GT(c.left, 0u) << t;
        EXPECT_LT(c.right, frame.width - 1) << t;
        EXPECT_EQ(frame.Pixel(0, 0)[3], 0) << "corners stay transparent";
        EXPECT_EQ(frame.Pixel(frame.width - 1, frame.height - 1)[3], 0);
    }
}

// Compares three moments by their bounds. Rows count downwards, so a smaller top means a higher
// reach.
TEST(DemoClipFrames, WalksAcrossAndRaisesItsArms) {
    const Coverage start = Measure(DemoFrame(0.2));
    const Coverage middle = Measure(DemoFrame(2.0));
    const Coverage end = Measure(DemoFrame(3.8));
    EXPECT_LT(start.right, middle.left + 40) << "left of the middle at first";
    EXPECT_GT(end.left, middle.left + 80) << "right of the middle at the end";
    // Halfway it waves: hands well above the head (the walking pose's top).
    EXPECT_LT(middle.top + 10, start.top);
    EXPECT_LT(middle.top + 10, end.top);
}

}  // namespace
