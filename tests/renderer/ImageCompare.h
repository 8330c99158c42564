// Comparing RGBA8 pictures the way the renderer's outputs must be judged:
// a largest and a mean absolute difference per channel, in premultiplied
// colour (what a transparent pixel's colour is does not matter), with
// tolerances derived from what the path between them loses.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "harness/media/Image.h"

namespace rendertest {

struct Difference {
    int max = 0;
    double mean = 0.0;
};

inline Difference Compare(media::Image a, media::Image b) {
    Difference d;
    if (a.width != b.width || a.height != b.height) return {256, 256.0};
    media::Premultiply(a);
    media::Premultiply(b);
    double sum = 0.0;
    for (size_t i = 0; i < a.pixels.size(); ++i) {
        const int diff = std::abs(int(a.pixels[i]) - int(b.pixels[i]));
        d.max = std::max(d.max, diff);
        sum += diff;
    }
    d.mean = a.pixels.empty() ? 0.0 : sum / double(a.pixels.size());
    return d;
}

// On failure the actual picture is written next to the expected one as
// <expected>.actual.png, so the difference can be looked at.
inline testing::AssertionResult ImagesMatch(const media::Image& expected,
                                            const std::string& expectedPath,
                                            const media::Image& actual, int maxTolerance,
                                            double meanTolerance) {
    const Difference d = Compare(expected, actual);
    if (d.max <= maxTolerance && d.mean <= meanTolerance) return testing::AssertionSuccess();
    if (actual.width > 0) media::SavePng(actual, expectedPath + ".actual.png");
    return testing::AssertionFailure()
           << "differs from " << expectedPath << ": max " << d.max << " (allowed " << maxTolerance
           << "), mean " << d.mean << " (allowed " << meanTolerance << "), sizes "
           << expected.width << "x" << expected.height << " and " << actual.width << "x"
           << actual.height;
}

}  // namespace rendertest
