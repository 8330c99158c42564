// The renderer's outputs judged with the harness's image comparison: files
// and ffmpeg speak straight alpha, so pictures are compared premultiplied
// (what a transparent pixel's colour is does not matter), with tolerances
// derived from what the path between them loses.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "harness/media/Image.h"
#include "harness/media/ImageComparison.h"

namespace rendertest {

// On failure the actual picture and the difference are written next to the
// expected one, so the difference can be looked at.
inline testing::AssertionResult ImagesMatch(const media::Image& expected,
                                            const std::string& expectedPath,
                                            const media::Image& actual, int maxTolerance,
                                            double meanTolerance) {
    const media::Tolerance tolerance{double(maxTolerance), meanTolerance};
    const media::Comparison c = media::CompareWithExpectedFile(
        expected, expectedPath, actual, media::Alpha::kStraight, tolerance);
    if (c.passed) return testing::AssertionSuccess();
    return testing::AssertionFailure()
           << "differs from " << expectedPath << ": " << media::Describe(c, tolerance)
           << ", sizes " << expected.width << "x" << expected.height << " and " << actual.width
           << "x" << actual.height;
}

}  // namespace rendertest
