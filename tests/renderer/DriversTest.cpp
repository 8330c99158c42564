// The same frames on the two OpenGL implementations the suite runs on:
// Mesa's llvmpipe, and OpenGL over Vulkan (zink on the lavapipe rasteriser),
// whose shader compiler, operation order and memory differ as a GPU
// vendor's do. The demo clip through Ghostweave, rendered by fxrun once on
// each, must agree within what float32 operation order can move.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "FxrunProcess.h"
#include "harness/media/Image.h"

namespace {

namespace fs = std::filesystem;
using rendertest::FxrunResult;
using rendertest::RunFxrun;

// Vulkan's loader finds lavapipe through this manifest
// (Debian: mesa-vulkan-drivers).
constexpr const char* kLavapipeManifest = "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json";

struct Driver {
    const char* name;
    std::vector<std::string> environment;
    const char* rendererWord;  // in GL_RENDERER
};

std::vector<Driver> Drivers(const std::string& runtimeDir) {
    return {
        {"llvmpipe", {"GALLIUM_DRIVER=llvmpipe", "LIBGL_ALWAYS_SOFTWARE=1"}, "llvmpipe"},
        // zink wants a private runtime folder, else every process complains.
        {"zink", {"GALLIUM_DRIVER=zink", "LIBGL_ALWAYS_SOFTWARE=1", "XDG_RUNTIME_DIR=" + runtimeDir},
         "zink"},
    };
}

struct Setting {
    const char* label;
    std::vector<std::string> sets;  // --set NAME=VALUE
};

class DriversTest : public testing::TestWithParam<Setting> {
protected:
    void SetUp() override {
        if (!fs::exists(kLavapipeManifest)) {
            GTEST_SKIP() << "zink cannot run: no lavapipe Vulkan driver (" << kLavapipeManifest
                         << "; Debian package mesa-vulkan-drivers)";
        }
        std::string name = std::string("Drivers.") + GetParam().label;
        std::replace(name.begin(), name.end(), ' ', '_');
        dir_ = std::string(RENDERER_WORK_DIR) + "/" + name;
        fs::remove_all(dir_);
        fs::create_directories(dir_ + "/runtime");
        fs::permissions(dir_ + "/runtime", fs::perms::owner_all, fs::perm_options::replace);
    }

    std::string dir_;
};

constexpr int kFrames = 12;

TEST_P(DriversTest, GhostweaveDrawsTheSameFramesOnLlvmpipeAndZink) {
    const Setting& setting = GetParam();
    for (const Driver& driver : Drivers(dir_ + "/runtime")) {
        std::vector<std::string> arguments = {"render", "-o", dir_ + "/" + driver.name + "/",
                                              "--size", "320x180", "--frames",
                                              std::to_string(kFrames)};
        for (const std::string& s : setting.sets) arguments.insert(arguments.end(), {"--set", s});
        const FxrunResult r = RunFxrun({arguments, driver.environment, {}});
        ASSERT_EQ(r.exitCode, 0) << driver.name << ": " << r.err;
        // The run really was on that implementation.
        ASSERT_NE(r.out.find(driver.rendererWord), std::string::npos) << driver.name << ": " << r.out;
    }
    // Nearly every pixel agrees within 1/255 (mean about 0.0002/255); a few
    // sit where the noise hash turns on a float32 rounding and may differ by
    // anything (up to 88/255 with Studio 3D). So: a mean bound, and at most
    // one pixel in a thousand more than 2/255 off.
    double worstMean = 0.0;
    for (int frame = 1; frame <= kFrames; ++frame) {
        char file[32];
        std::snprintf(file, sizeof file, "frame_%04d.png", frame);
        media::Image llvmpipe = media::LoadPng(dir_ + "/llvmpipe/" + file);
        media::Image zink = media::LoadPng(dir_ + "/zink/" + file);
        ASSERT_EQ(llvmpipe.pixels.size(), zink.pixels.size()) << file;
        // Premultiplied: the colour of a transparent pixel does not matter.
        media::Premultiply(llvmpipe);
        media::Premultiply(zink);
        int max = 0;
        double sum = 0.0;
        size_t offPixels = 0;
        for (size_t i = 0; i < zink.pixels.size(); i += 4) {
            int pixelMax = 0;
            for (int c = 0; c < 4; ++c) {
                const int diff = std::abs(int(zink.pixels[i + c]) - int(llvmpipe.pixels[i + c]));
                pixelMax = std::max(pixelMax, diff);
                sum += diff;
            }
            max = std::max(max, pixelMax);
            offPixels += pixelMax > 2;
        }
        const double mean = sum / double(zink.pixels.size());
        worstMean = std::max(worstMean, mean);
        const size_t pixels = zink.pixels.size() / 4;
        EXPECT_LE(mean, 0.02) << file << ": max " << max << ", " << offPixels << " pixels off";
        EXPECT_LE(offPixels, pixels / 1000) << file << ": max " << max << ", mean " << mean;
    }
    std::printf("%s: worst mean difference %.4f / 255\n", setting.label, worstMean);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, DriversTest,
    testing::Values(Setting{"defaults", {}}, Setting{"Studio 3D", {"Studio_3D=1"}},
                    Setting{"Inertia 2", {"Inertia=2"}},
                    Setting{"debris", {"Material=Auto", "Debris=1"}}),
    [](const testing::TestParamInfo<Setting>& info) {
        std::string name = info.param.label;
        std::replace(name.begin(), name.end(), ' ', '_');
        return name;
    });

}  // namespace
