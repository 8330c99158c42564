// What a host can send that the plug-in must survive: sizes up to and
// beyond the context's limits, input records that lie, padded input
// textures, parameter values far outside their ranges. Each is answered
// with a picture or with the failure code, never with a GL error left in the
// host's queue, and every picture is valid premultiplied colour.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "GLTestSupport.h"
#include "framework/analysis/FieldGrid.h"
#include "framework/analysis/Stabilisation.h"
#include "harness/HostFramebuffer.h"
#include "harness/Instance.h"
#include "harness/Texture.h"

namespace {

using harness::Instance;
using testsupport::Context;
using testsupport::Ghostweave;
using testsupport::ParameterIndex;

// A soft-edged figure with some texture over transparency: enough picture
// for every stage of the frame to have work.
std::vector<uint8_t> Figure(int w, int h) {
    std::vector<uint8_t> pixels(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float u = (x + 0.5f) / w, v = (y + 0.5f) / h;
            const float d = std::hypot((u - 0.5f) * w / h, v - 0.5f);
            const float a = std::clamp((0.35f - d) / 0.08f, 0.0f, 1.0f);
            const float l = 0.5f + 0.3f * std::sin(u * 40.0f) * std::cos(v * 30.0f);
            uint8_t* p = &pixels[(static_cast<size_t>(y) * w + x) * 4];
            p[0] = static_cast<uint8_t>(255 * l * a);
            p[1] = static_cast<uint8_t>(255 * l * 0.8f * a);
            p[2] = static_cast<uint8_t>(255 * l * 0.6f * a);
            p[3] = static_cast<uint8_t>(255 * a);
        }
    return pixels;
}

// Counts pixels whose colour exceeds their alpha (8-bit, premultiplied).
size_t InvalidPremultiplied(const std::vector<uint8_t>& pixels) {
    size_t n = 0;
    for (size_t i = 0; i < pixels.size(); i += 4)
        n += pixels[i] > pixels[i + 3] || pixels[i + 1] > pixels[i + 3] ||
             pixels[i + 2] > pixels[i + 3];
    return n;
}

// 480 texels wide for every shape a host really sends, tall phones and 1:4
// columns included; beyond 1:4.5, square texels at the same texel count, the
// long side at most 8192.
TEST(FieldGrid, EveryOutputShapeGetsABoundedGridWithSquareTexels) {
    const struct {
        int w, h, gridW, gridH;
    } cases[] = {
        {1920, 1080, 480, 270},  {1080, 1920, 480, 853},  {1080, 2400, 480, 1067},
        {1080, 2520, 480, 1120}, {1080, 4320, 480, 1920}, {1080, 4860, 480, 2160},
        {4000, 100, 480, 16},    {100, 0, 480, 16},       {480, 481, 480, 481},
        {1080, 5400, 455, 2277}, {24, 1080, 152, 6831},   {100, 4000, 161, 6440},
        {1, 100000, 16, 8192},   {1, 16385, 16, 8192},
    };
    for (const auto& c : cases) {
        const fx::FieldGrid grid = fx::FieldGrid::ForViewport(c.w, c.h);
        EXPECT_EQ(grid.width, c.gridW) << c.w << "x" << c.h;
        EXPECT_EQ(grid.height, c.gridH) << c.w << "x" << c.h;
    }
}

TEST(EdgeResponse, ValuesOutsideTheRangeActAsItsEnds) {
    // Below 0 the power of a negative base froze the key (NaN); above 1 the
    // retention passed 1 and the key stuck.
    for (float dt : {1.0f / 60.0f, 1.0f / 24.0f}) {
        EXPECT_EQ(fx::EdgeResponse::For(-0.5f, dt).amin, fx::EdgeResponse::For(0.0f, dt).amin);
        EXPECT_EQ(fx::EdgeResponse::For(1.5f, dt).amin, fx::EdgeResponse::For(1.0f, dt).amin);
        EXPECT_EQ(fx::EdgeResponse::For(1e30f, dt).amin, fx::EdgeResponse::For(1.0f, dt).amin);
    }
}

class BoundaryTest : public testing::Test {
protected:
    void SetUp() override {
        Context();
        // Keeps the programs linked between the instances the tests make and
        // remove, as a host with the effect in another layer would.
        static Instance* keeper = new Instance(Ghostweave(), FFGLViewport{0, 0, kW, kH});
        (void)keeper;
        const std::vector<uint8_t> figure = Figure(kW, kH);
        input_ = harness::Texture::FromRGBA8(kW, kH, figure.data());
        target_ = std::make_unique<harness::HostFramebuffer>(kW, kH);
        ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }

    // One frame of `record` into the target with the host viewport given.
    bool Frame(Instance& instance, FFGLTexture record, const FFGLViewport& viewport) {
        target_->Bind();
        glViewport(static_cast<GLint>(viewport.x), static_cast<GLint>(viewport.y),
                   static_cast<GLsizei>(viewport.width), static_cast<GLsizei>(viewport.height));
        const bool ok = instance.Process({&record}, target_->Fbo());
        glViewport(0, 0, kW, kH);
        return ok;
    }

    static constexpr int kW = 96;
    static constexpr int kH = 54;
    harness::Texture input_;
    std::unique_ptr<harness::HostFramebuffer> target_;
};

TEST_F(BoundaryTest, SizesUpToAndBeyondTheLimitsRenderOrAreRefusedCleanly) {
    GLint maxViewport[2] = {0, 0};
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, maxViewport);
    const uint32_t beyond = static_cast<uint32_t>(maxViewport[0]) + 1;
    const struct {
        const char* label;
        FFGLViewport viewport;
        bool renders;
    } cases[] = {
        {"1x1", {0, 0, 1, 1}, true},
        {"an LED strip, 24x1080", {0, 0, 24, 1080}, true},
        {"17x400", {0, 0, 17, 400}, true},
        {"100x4000", {0, 0, 100, 4000}, true},
        {"a slice, 1x10000", {0, 0, 1, 10000}, true},
        // GL clamps a viewport beyond its limit; the instance's own viewport
        // (its field grid and resolution) stays as the host gave it.
        {"beyond the viewport limit, 1 wide", {0, 0, 1, beyond}, true},
        {"beyond the viewport limit, 16 high", {0, 0, beyond, 16}, true},
        {"empty", {0, 0, 0, 0}, false},
    };
    const uint32_t renderScale = ParameterIndex(Ghostweave(), "Render_Scale");
    for (const auto& c : cases) {
        Instance instance(Ghostweave(), c.viewport);
        for (float scale : {0.0f, 2.0f}) {  // "Auto", then "75%" with its intermediate
            ASSERT_TRUE(instance.SetParameter(renderScale, scale));
            EXPECT_EQ(Frame(instance, input_.Record(), c.viewport), c.renders)
                << c.label << ", scale option " << scale;
            EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << c.label;
        }
        // A refused size spoils nothing: the next ordinary frame renders.
        instance.Resize(FFGLViewport{0, 0, kW, kH});
        EXPECT_TRUE(Frame(instance, input_.Record(), FFGLViewport{0, 0, kW, kH})) << c.label;
    }
}

TEST_F(BoundaryTest, InputRecordsThatLieAreRefused) {
    GLuint deleted = 0;
    glGenTextures(1, &deleted);
    glBindTexture(GL_TEXTURE_2D, deleted);
    glBindTexture(GL_TEXTURE_2D, 0);
    glDeleteTextures(1, &deleted);
    const FFGLTexture good = input_.Record();
    auto with = [&](auto edit) {
        FFGLTexture record = good;
        edit(record);
        return record;
    };
    const struct {
        const char* label;
        FFGLTexture record;
    } cases[] = {
        {"a name the host never made", with([](FFGLTexture& r) { r.handle = 987654; })},
        {"a deleted texture", with([&](FFGLTexture& r) { r.handle = deleted; })},
        {"no texture at all", with([](FFGLTexture& r) { r.handle = 0; })},
        {"a hardware size of 40000x16", with([](FFGLTexture& r) { r.hardwareWidth = 40000; })},
        {"a hardware height of 0x7FFFFFFF",
         with([](FFGLTexture& r) { r.hardwareHeight = 0x7FFFFFFFu; })},
        {"a picture larger than its texture", with([](FFGLTexture& r) { r.width += 1; })},
        {"an empty picture", with([](FFGLTexture& r) { r.height = 0; })},
    };
    Instance instance(Ghostweave(), FFGLViewport{0, 0, kW, kH});
    for (const auto& c : cases) {
        EXPECT_FALSE(Frame(instance, c.record, FFGLViewport{0, 0, kW, kH})) << c.label;
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << c.label;
    }
    EXPECT_TRUE(Frame(instance, good, FFGLViewport{0, 0, kW, kH}));
}

TEST_F(BoundaryTest, PaddingBeyondThePictureNeverShows) {
    // The same picture in the corner of a larger texture, padded with two
    // colours no pixel of the picture has.
    const int padW = kW + 29, padH = kH + 17;
    const std::vector<uint8_t> figure = Figure(kW, kH);
    auto padded = [&](uint8_t r, uint8_t g, uint8_t b) {
        std::vector<uint8_t> pixels(static_cast<size_t>(padW) * padH * 4);
        for (int y = 0; y < padH; ++y)
            for (int x = 0; x < padW; ++x) {
                uint8_t* p = &pixels[(static_cast<size_t>(y) * padW + x) * 4];
                if (x < kW && y < kH) {
                    std::copy_n(&figure[(static_cast<size_t>(y) * kW + x) * 4], 4, p);
                } else {
                    p[0] = r, p[1] = g, p[2] = b, p[3] = 255;
                }
            }
        return harness::Texture::FromRGBA8(padW, padH, pixels.data());
    };
    const harness::Texture magenta = padded(255, 0, 255);
    const harness::Texture green = padded(0, 255, 0);
    const uint32_t renderScale = ParameterIndex(Ghostweave(), "Render_Scale");
    auto render = [&](const harness::Texture& texture, bool pad, float scale) {
        FFGLTexture record = texture.Record();
        if (pad) record.width = kW, record.height = kH;
        Instance instance(Ghostweave(), FFGLViewport{0, 0, kW, kH});
        EXPECT_TRUE(instance.SetParameter(renderScale, scale));
        for (int frame = 0; frame < 3; ++frame) {
            EXPECT_TRUE(instance.SetTime(frame / 30.0));
            EXPECT_TRUE(Frame(instance, record, FFGLViewport{0, 0, kW, kH}));
        }
        return target_->ReadRGBA8();
    };
    auto worst = [](const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
        int w = 0;
        for (size_t k = 0; k < a.size(); ++k) w = std::max(w, std::abs(a[k] - b[k]));
        return w;
    };
    for (float scale : {1.0f, 3.0f}) {  // full size, then half: a smaller stabilised copy
        const std::vector<uint8_t> inMagenta = render(magenta, true, scale);
        EXPECT_EQ(worst(inMagenta, render(green, true, scale)), 0)
            << "the padding's colour shows, scale option " << scale;
        // At full size the padded texture gives the unpadded picture; only
        // the rounding of the half-float fields may differ.
        if (scale == 1.0f) {
            EXPECT_LE(worst(inMagenta, render(input_, false, scale)), 2);
        }
    }
}

TEST_F(BoundaryTest, EveryValueGivesValidPremultipliedColour) {
    const auto at = [](const char* name) { return ParameterIndex(Ghostweave(), name); };
    const struct {
        const char* label;
        std::vector<std::pair<uint32_t, float>> settings;  // host index, value
    } cases[] = {
        {"Studio 3D 0.5", {{at("Studio_3D"), 0.5f}}},
        {"Studio 3D 1", {{at("Studio_3D"), 1.0f}}},
        {"Studio 3D 1e30", {{at("Studio_3D"), 1e30f}}},
        {"Edge Smooth -0.5", {{at("Edge_Smooth"), -0.5f}}},
        {"Edge Smooth 1.5", {{at("Edge_Smooth"), 1.5f}}},
        {"Inertia 1e30", {{at("Inertia"), 1e30f}}},
        {"Inertia -1", {{at("Inertia"), -1.0f}}},
        {"Motion 2 with the reveal", {{at("Motion_Mode"), 1.0f}, {at("Motion"), 2.0f}}},
        {"Motion Sens -1e30 with the reveal", {{at("Motion_Mode"), 1.0f}, {at("Motion_Sens"), -1e30f}}},
        {"Luma Key -1e30", {{at("Mask_Source"), 1.0f}, {at("Luma_Key"), -1e30f}}},
        {"every look slider at 2", {{0, 2}, {1, 2}, {2, 2}, {3, 2}, {4, 2}, {5, 2}, {6, 2}, {7, 2}}},
        {"every look slider at -1", {{0, -1}, {1, -1}, {2, -1}, {3, -1}, {4, -1}, {5, -1}, {6, -1}, {7, -1}}},
        {"Mix 1e30, Background -1e30", {{7, 1e30f}, {5, -1e30f}}},
    };
    // The instance's own viewport is wide, which keeps the analysis grid
    // short; the picture is drawn over the whole target.
    const FFGLViewport viewport{0, 0, kW, kH};
    for (const auto& c : cases) {
        Instance instance(Ghostweave(), FFGLViewport{0, 0, 480, 30});
        for (const auto& [index, value] : c.settings)
            ASSERT_TRUE(instance.SetParameter(index, value)) << c.label;
        for (int frame = 0; frame < 4; ++frame) {
            ASSERT_TRUE(instance.SetTime(frame / 30.0));
            ASSERT_TRUE(Frame(instance, input_.Record(), viewport)) << c.label;
            EXPECT_EQ(InvalidPremultiplied(target_->ReadRGBA8()), 0u) << c.label << ", frame " << frame;
        }
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << c.label;
    }
}

TEST_F(BoundaryTest, RefusalsReachTheHostsLogOncePerKindPerInstance) {
    harness::PluginLibrary& plugin = Ghostweave();
    std::vector<std::string> lines;
    harness::PluginLibrary::SetLogSink([&lines](const std::string& line) { lines.push_back(line); });
    ASSERT_TRUE(plugin.InstallLogCallback());

    FFGLTexture bad = input_.Record();
    bad.handle = 987654;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (int round = 0; round < 2; ++round) {
        Instance instance(plugin, FFGLViewport{0, 0, kW, kH});
        for (int i = 0; i < 3; ++i) {
            EXPECT_FALSE(Frame(instance, bad, FFGLViewport{0, 0, kW, kH}));
            EXPECT_FALSE(instance.SetParameter(0, nan));
        }
    }
    harness::PluginLibrary::SetLogSink({});

    // Two kinds, two instances: four lines, each naming the plug-in and why.
    ASSERT_EQ(lines.size(), 4u);
    for (const std::string& line : lines) EXPECT_EQ(line.rfind("Wuq Ghostweave: ", 0), 0u) << line;
    EXPECT_NE(lines[0].find("987654"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("\"Foliage\""), std::string::npos) << lines[1];
}

}  // namespace
