#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "harness/fxframes/Commands.h"
#include "harness/fxframes/Png.h"

namespace fxframes {

namespace {

// Both builds run the same shaders on the same software renderer; what may
// differ is the plug-in's own CPU arithmetic (another compiler, another C
// runtime's sin and pow), reaching the shaders as uniforms a rounding error
// apart. Two results that agree up to float rounding land at most one step
// apart in 8-bit output, and only where they straddle a rounding boundary,
// which a few values in a hundred do. More than that is a real difference.
constexpr int kMaxStepsPerChannel = 1;
constexpr double kMaxMeanSteps = 0.02;
// Differences are written out this many times brighter, so one step shows.
constexpr int kDiffGain = 32;

struct Difference {
    int maximum = 0;
    double mean = 0.0;
    size_t differingValues = 0;
};

Difference Measure(const Picture& expected, const Picture& actual) {
    Difference d;
    uint64_t sum = 0;
    for (size_t i = 0; i < expected.pixels.size(); ++i) {
        const int step = std::abs(int(expected.pixels[i]) - int(actual.pixels[i]));
        d.maximum = std::max(d.maximum, step);
        sum += static_cast<uint64_t>(step);
        if (step) ++d.differingValues;
    }
    d.mean = expected.pixels.empty() ? 0.0 : double(sum) / double(expected.pixels.size());
    return d;
}

Picture DiffPicture(const Picture& expected, const Picture& actual) {
    Picture diff{expected.width, expected.height, std::vector<uint8_t>(expected.pixels.size())};
    for (size_t i = 0; i < diff.pixels.size(); i += 4) {
        int alphaStep = std::abs(int(expected.pixels[i + 3]) - int(actual.pixels[i + 3]));
        for (size_t c = 0; c < 3; ++c) {
            const int step = std::abs(int(expected.pixels[i + c]) - int(actual.pixels[i + c]));
            // Colour shows colour differences; alpha differences show as white.
            diff.pixels[i + c] = uint8_t(std::min(255, std::max(step, alphaStep) * kDiffGain));
        }
        diff.pixels[i + 3] = 255;
    }
    return diff;
}

std::vector<std::string> FrameNames(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        // frame-NN.png only: not the .expected and .diff files of a past failure.
        if (name.rfind("frame-", 0) == 0 && name.size() == 12 && name.substr(8) == ".png") {
            names.push_back(name);
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

int CompareFrames(const std::string& expectedFolder, const std::string& actualFolder) {
    const std::filesystem::path expectedDir(expectedFolder);
    const std::filesystem::path actualDir(actualFolder);
    const std::vector<std::string> expectedNames = FrameNames(expectedDir);
    const std::vector<std::string> actualNames = FrameNames(actualDir);
    if (expectedNames.empty()) {
        std::fprintf(stderr, "fxframes: no frame-NN.png in %s\n", expectedFolder.c_str());
        return 1;
    }
    if (expectedNames != actualNames) {
        std::fprintf(stderr, "fxframes: %s has %zu frames, %s has %zu; the sets differ\n",
                     expectedFolder.c_str(), expectedNames.size(), actualFolder.c_str(),
                     actualNames.size());
        return 1;
    }

    std::printf("tolerance: max %d steps per channel, mean %.3f steps\n", kMaxStepsPerChannel,
                kMaxMeanSteps);
    int worstMaximum = 0;
    double worstMean = 0.0;
    int failed = 0;
    for (const std::string& name : expectedNames) {
        std::string error;
        const auto expected = ReadPng((expectedDir / name).string(), &error);
        if (!expected) {
            std::fprintf(stderr, "fxframes: %s: %s\n", (expectedDir / name).string().c_str(),
                         error.c_str());
            return 1;
        }
        const auto actual = ReadPng((actualDir / name).string(), &error);
        if (!actual) {
            std::fprintf(stderr, "fxframes: %s: %s\n", (actualDir / name).string().c_str(),
                         error.c_str());
            return 1;
        }
        if (expected->width != actual->width || expected->height != actual->height) {
            std::printf("%s  size %ux%u, expected %ux%u  FAIL\n", name.c_str(), actual->width,
                        actual->height, expected->width, expected->height);
            ++failed;
            continue;
        }
        const Difference d = Measure(*expected, *actual);
        const bool ok = d.maximum <= kMaxStepsPerChannel && d.mean <= kMaxMeanSteps;
        std::printf("%s  max %d  mean %.4f  differing values %zu of %zu  %s\n", name.c_str(),
                    d.maximum, d.mean, d.differingValues, expected->pixels.size(),
                    ok ? "ok" : "FAIL");
        worstMaximum = std::max(worstMaximum, d.maximum);
        worstMean = std::max(worstMean, d.mean);
        if (ok) continue;
        ++failed;
        const std::string stem = (actualDir / name.substr(0, 8)).string();
        if (!WritePng(stem + ".expected.png", *expected) ||
            !WritePng(stem + ".diff.png", DiffPicture(*expected, *actual))) {
            std::fprintf(stderr, "fxframes: cannot write the failure pictures next to %s\n",
                         stem.c_str());
        } else {
            std::printf("  actual %s.png, expected %s.expected.png, difference x%d %s.diff.png\n",
                        stem.c_str(), stem.c_str(), kDiffGain, stem.c_str());
        }
    }
    std::printf("worst frame: max %d, mean %.4f; %d of %zu frames out of tolerance\n",
                worstMaximum, worstMean, failed, expectedNames.size());
    return failed == 0 ? 0 : 1;
}

}  // namespace fxframes
