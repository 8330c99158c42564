// Two pictures of the same scene judged the way rendered output must be:
// the largest and the mean absolute difference over every channel value,
// alpha included, against tolerances the caller derives from what lies
// between the two (8-bit rounding, half floats, another compiler's maths).
// A NaN on either side fails whatever the tolerances, and so do pictures of
// different sizes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "harness/media/Image.h"

namespace media {

struct Tolerance {
    double largest = 0.0;  // per channel value, in the pictures' own units
    double mean = 0.0;     // over every channel value
};

struct Comparison {
    bool sameSize = true;
    double largest = 0.0;  // the largest difference that is a number
    double mean = 0.0;     // over every channel value, NaN ones left out of the sum
    size_t values = 0;              // channel values compared
    size_t differingValues = 0;     // channel values that differ at all, NaN ones included
    size_t nanValues = 0;           // channel values where either side is NaN
    size_t pixelsOverTolerance = 0; // pixels with a channel off by more than tolerance.largest, or NaN
    // Where the largest difference is, or the first NaN when there is one;
    // counted from the first pixel in memory, whichever way up the rows are.
    uint32_t x = 0, y = 0;
    bool passed = false;
};

// `expected` and `actual` hold width x height RGBA pixels each, four values
// a pixel, rows in the same order.
Comparison CompareImages(const uint8_t* expected, const uint8_t* actual, uint32_t width,
                         uint32_t height, Tolerance tolerance);
Comparison CompareImages(const float* expected, const float* actual, uint32_t width,
                         uint32_t height, Tolerance tolerance);

// What an RGBA8 picture's colour holds. Straight colour is compared
// premultiplied, so the colour of a transparent pixel does not count.
enum class Alpha { kPremultiplied, kStraight };

// Pictures the same size or not, in 8-bit steps.
Comparison CompareImages(const Image& expected, const Image& actual, Alpha alpha,
                         Tolerance tolerance);

// Compares `actual` with the picture in the file `expectedPath` holds
// (`expected`, already loaded). When the comparison fails, writes beside
// that file <name>.actual.png, the actual picture as given, and, when the
// sizes agree, <name>.diff.png: each pixel's largest colour or alpha step
// times `diffGain`, so that a step of one shows, over opaque black.
// <name> is `expectedPath` without its ".png". Throws media::Error when
// they cannot be written.
Comparison CompareWithExpectedFile(const Image& expected, const std::string& expectedPath,
                                   const Image& actual, Alpha alpha, Tolerance tolerance,
                                   int diffGain = 32);

// The two file names CompareWithExpectedFile writes on failure.
std::string ActualPicturePath(const std::string& expectedPath);
std::string DifferencePicturePath(const std::string& expectedPath);

// "max 3 (allowed 1), mean 0.021 (allowed 0.02), 40 pixels over, most at
// 12,7" for messages, or where the first NaN is; "sizes differ" when they do.
std::string Describe(const Comparison& comparison, Tolerance tolerance);

}  // namespace media
