#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "harness/fxframes/Commands.h"
#include "harness/media/Image.h"
#include "harness/media/ImageComparison.h"
#include "harness/media/MediaError.h"

namespace fxframes {

namespace {

// Both builds run the same shaders on the same software renderer; what may
// differ is the plug-in's own CPU arithmetic (another compiler, another C
// runtime's sin and pow), reaching the shaders as uniforms a rounding error
// apart. Two results that agree up to float rounding land at most one step
// apart in 8-bit output, and only where they straddle a rounding boundary,
// which a few values in a hundred do. More than that is a real difference.
constexpr media::Tolerance kTolerance{1.0, 0.02};
// Differences are written out this many times brighter, so one step shows.
constexpr int kDiffGain = 32;

std::vector<std::string> FrameNames(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        // frame-NN.png only: not the .actual and .diff files of a past failure.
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

    std::printf("tolerance: max %d steps per channel, mean %.3f steps\n",
                static_cast<int>(kTolerance.largest), kTolerance.mean);
    int worstMaximum = 0;
    double worstMean = 0.0;
    int failed = 0;
    for (const std::string& name : expectedNames) {
        const std::string expectedPath = (expectedDir / name).string();
        media::Image expected;
        media::Image actual;
        try {
            expected = media::LoadPng(expectedPath);
            actual = media::LoadPng((actualDir / name).string());
        } catch (const media::Error& e) {
            std::fprintf(stderr, "fxframes: %s\n", e.what());
            return 1;
        }
        if (expected.width != actual.width || expected.height != actual.height) {
            std::printf("%s  size %ux%u, expected %ux%u  FAIL\n", name.c_str(), actual.width,
                        actual.height, expected.width, expected.height);
            ++failed;
            continue;
        }
        // The files hold the premultiplied colour the plug-in drew, as it was read back.
        media::Comparison d;
        try {
            d = media::CompareWithExpectedFile(expected, expectedPath, actual,
                                               media::Alpha::kPremultiplied, kTolerance, kDiffGain);
        } catch (const media::Error& e) {
            std::fprintf(stderr, "fxframes: %s\n", e.what());
            return 1;
        }
        const int maximum = static_cast<int>(d.largest);
        std::printf("%s  max %d  mean %.4f  differing values %zu of %zu  %s\n", name.c_str(),
                    maximum, d.mean, d.differingValues, d.values, d.passed ? "ok" : "FAIL");
        worstMaximum = std::max(worstMaximum, maximum);
        worstMean = std::max(worstMean, d.mean);
        if (d.passed) continue;
        ++failed;
        std::printf("  beside the expected %s: the actual %s, the difference x%d %s\n",
                    expectedPath.c_str(), media::ActualPicturePath(expectedPath).c_str(),
                    kDiffGain, media::DifferencePicturePath(expectedPath).c_str());
    }
    std::printf("worst frame: max %d, mean %.4f; %d of %zu frames out of tolerance\n",
                worstMaximum, worstMean, failed, expectedNames.size());
    return failed == 0 ? 0 : 1;
}

}  // namespace fxframes
