/*
 * Measures how far two pictures differ in one pass over their channel values, then judges, reports
 * and saves the result. The CompareImages overloads feed Compare with bytes, floats or whole
 * images, the last bringing straight colour to premultiplied form first. CompareWithExpectedFile
 * adds pictures on disk when the judgement fails, and Describe puts the same result into words.
 * The position in a Comparison has two meanings, on which Compare and Describe must agree.
 */
#include "harness/media/ImageComparison.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace media {

namespace {

// Both limits have to hold. In a 2x1 picture one value off by 4 gives largest 4 and mean 4 / 8 =
// 0.5: that passes limits of 4 and 0.5, but fails 4 and 0.4 although no pixel counts as over.
template <typename Value>
Comparison Compare(const Value* expected, const Value* actual, uint32_t width, uint32_t height,
                   Tolerance tolerance) {
    Comparison c;
    c.values = size_t(width) * height * 4;
    double sum = 0.0;
    bool nanSeen = false;
    for (size_t pixel = 0; pixel < size_t(width) * height; ++pixel) {
        bool over = false;
        for (size_t channel = 0; channel < 4; ++channel) {
            const size_t i = pixel * 4 + channel;
            const double difference =
                std::fabs(static_cast<double>(expected[i]) - static_cast<double>(actual[i]));
            const bool nan = std::isnan(difference);
            if (nan) {
                ++c.nanValues;
                ++c.differingValues;
                over = true;
                if (!nanSeen) {
                    nanSeen = true;
                    c.x = static_cast<uint32_t>(pixel % width);
                    c.y = static_cast<uint32_t>(pixel / width);
                }
                // A NaN must stay out of the sum, which it would turn into NaN for good.
                continue;
            }
            if (difference != 0.0) ++c.differingValues;
            if (difference > tolerance.largest) over = true;
            sum += difference;
            // Strictly greater, so the first of several equal differences keeps its position.
            // After a NaN `largest` still grows, but the position stays at the NaN.
            if (difference > c.largest) {
                c.largest = difference;
                if (!nanSeen) {
                    c.x = static_cast<uint32_t>(pixel % width);
                    c.y = static_cast<uint32_t>(pixel / width);
                }
            }
        }
        if (over) ++c.pixelsOverTolerance;
    }
    // An empty picture has no values to divide by and gets a mean of 0.
    c.mean = c.values ? sum / double(c.values) : 0.0;
    c.passed = c.nanValues == 0 && c.largest <= tolerance.largest && c.mean <= tolerance.mean;
    return c;
}

// One index walks both pictures, so they must be the same size; the caller checks that. With a
// gain of 32 a step of 3 shows as 96, and 8 or more as 255.
Image DifferencePicture(const Image& expected, const Image& actual, int gain) {
    Image diff(expected.width, expected.height);
    for (size_t i = 0; i < diff.pixels.size(); i += 4) {
        const int alphaStep = std::abs(int(expected.pixels[i + 3]) - int(actual.pixels[i + 3]));
        for (size_t c = 0; c < 3; ++c) {
            const int step = std::abs(int(expected.pixels[i + c]) - int(actual.pixels[i + c]));
            // Colour shows colour differences; alpha differences show as grey.
            diff.pixels[i + c] = uint8_t(std::min(255, std::max(step, alphaStep) * gain));
        }
        diff.pixels[i + 3] = 255;
    }
    return diff;
}

// The pictures as they are compared.
Image AsCompared(const Image& image, Alpha alpha) {
    // A copy, because Premultiply works in place and the caller's picture is still to be saved as
    // given.
    Image compared = image;
    if (alpha == Alpha::kStraight) Premultiply(compared);
    return compared;
}

// The match is case-sensitive: "a.png" gives "a", while "a.PNG" stays whole. The length test comes
// first because the subtraction would wrap around on a shorter path.
std::string WithoutPng(const std::string& path) {
    const std::string suffix = ".png";
    if (path.size() >= suffix.size() &&
        path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0) {
        return path.substr(0, path.size() - suffix.size());
    }
    return path;
}

}  // namespace

Comparison CompareImages(const uint8_t* expected, const uint8_t* actual, uint32_t width,
                         uint32_t height, Tolerance tolerance) {
    return Compare(expected, actual, width, height, tolerance);
}

Comparison CompareImages(const float* expected, const float* actual, uint32_t width,
                         uint32_t height, Tolerance tolerance) {
    return Compare(expected, actual, width, height, tolerance);
}

Comparison CompareImages(const Image& expected, const Image& actual, Alpha alpha,
                         Tolerance tolerance) {
    if (expected.width != actual.width || expected.height != actual.height) {
        // `passed` starts out false, so a size mismatch fails without a pixel being read.
        Comparison c;
        c.sameSize = false;
        return c;
    }
    // Premultiplied pixels are already in the form to compare, so no copies are needed.
    if (alpha == Alpha::kPremultiplied) {
        return CompareImages(expected.pixels.data(), actual.pixels.data(), expected.width,
                             expected.height, tolerance);
    }
    const Image a = AsCompared(expected, alpha);
    const Image b = AsCompared(actual, alpha);
    return CompareImages(a.pixels.data(), b.pixels.data(), a.width, a.height, tolerance);
}

Comparison CompareWithExpectedFile(const Image& expected, const std::string& expectedPath,
                                   const Image& actual, Alpha alpha, Tolerance tolerance,
                                   int diffGain) {
    const Comparison c = CompareImages(expected, actual, alpha, tolerance);
    // A pass returns before touching the disk, so pictures left by an earlier failure stay there.
    if (c.passed) return c;
    if (actual.width > 0 && actual.height > 0) SavePng(actual, ActualPicturePath(expectedPath));
    if (c.sameSize && actual.width > 0 && actual.height > 0) {
        // Built from the premultiplied form, so the steps shown are the ones that were judged,
        // even when the pictures hold straight alpha.
        SavePng(DifferencePicture(AsCompared(expected, alpha), AsCompared(actual, alpha), diffGain),
                DifferencePicturePath(expectedPath));
    }
    return c;
}

std::string ActualPicturePath(const std::string& expectedPath) {
    return WithoutPng(expectedPath) + ".actual.png";
}

std::string DifferencePicturePath(const std::string& expectedPath) {
    return WithoutPng(expectedPath) + ".diff.png";
}

std::string Describe(const Comparison& c, Tolerance tolerance) {
    if (!c.sameSize) return "sizes differ";
    char text[256];
    std::snprintf(text, sizeof text, "max %g (allowed %g), mean %.4g (allowed %g)", c.largest,
                  tolerance.largest, c.mean, tolerance.mean);
    std::string description = text;
    if (c.nanValues) {
        std::snprintf(text, sizeof text, ", %zu NaN values, the first at %u,%u", c.nanValues, c.x,
                      c.y);
        description += text;
    }
    if (c.pixelsOverTolerance) {
        std::snprintf(text, sizeof text, ", %zu pixels over", c.pixelsOverTolerance);
        description += text;
        // With a NaN, x and y are its place and already printed, so they cannot be named as the
        // largest difference. A failure on the mean alone gives no place.
        if (!c.nanValues) {
            std::snprintf(text, sizeof text, ", most at %u,%u", c.x, c.y);
            description += text;
        }
    }
    return description;
}

}  // namespace media
