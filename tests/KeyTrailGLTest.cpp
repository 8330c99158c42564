// The luma key on keyed footage: a figure over transparency walks off a
// region, and some frames later nothing there counts as the person, at any
// key. The steadying keeps an 8-bit history, where a held-back alpha of a
// step or two would otherwise stay for good and read as a bright colour.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "EffectFrames.h"
#include "GLTestSupport.h"
#include "effects/IMAG_Ghostweave.h"
#include "fixtures/FootageScene.h"
#include "framework/ProgramRegistry.h"
#include "framework/shaders/ShaderTexts.h"
#include "gpu/HostState.h"
#include "gpu/RenderTarget.h"
#include "gpu/ScreenQuad.h"
#include "gpu/ShaderProgram.h"
#include "harness/EffectFrame.h"
#include "harness/HostFramebuffer.h"
#include "harness/Texture.h"

namespace {

class Ghostweave : public IMAG_Ghostweave {
public:
    void Set(const char* name, float value) { ASSERT_TRUE(GetParam(name)->SetValue(value)); }
};

constexpr uint32_t kW = 192, kH = 108;

// One figure that strolls right across most of the picture and stops; a
// keyer that clips its background to 0 away from the soft, noisy edge.
footage::Scene Crossing() {
    footage::Scene scene = footage::Walker();
    footage::Figure& f = scene.figures[0];
    f.x = 0.35;
    f.move.start = 0.1;
    f.move.speedUp = 0.3;
    f.move.cruise = 0.5;
    f.move.slowDown = 0.3;
    f.move.distanceX = 1.0;
    scene.frameCount = 50;
    return scene;
}

media::Image KeyedFrame(const footage::Scene& scene, int frame) {
    media::Image picture = footage::HostFrame(scene, frame, kW, kH);
    for (uint32_t row = 0; row < kH; ++row)
        for (uint32_t column = 0; column < kW; ++column) {
            const double u = (column + 0.5) / kW, v = (row + 0.5) / kH;  // rows bottom-up
            if (scene.Distance(frame, u, v) > 0.06) std::fill_n(picture.Pixel(column, row), 4, 0);
        }
    return picture;
}

std::vector<float> ReadField(const gpu::RenderTarget& target) {
    std::vector<float> data(static_cast<size_t>(target.Width()) * target.Height() * 4);
    GLint previous = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previous);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, target.Framebuffer());
    glReadPixels(0, 0, target.Width(), target.Height(), GL_RGBA, GL_FLOAT, data.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(previous));
    return data;
}

TEST(LumaKeyOnKeyedFootage, APlaceThePersonLeftStopsCountingWithinAFewFrames) {
    testsupport::Context();
    const footage::Scene scene = Crossing();
    // A third of a second after the figure has passed a place, it must be
    // clear. The field's own steadying lets a small value fade by a share
    // per frame on a half-float history, which ends near 0 rather than at
    // it: "clear" is a quarter of the smallest step an 8-bit output shows.
    constexpr int kGrace = 10;
    constexpr float kClear = 1.0f / 1024.0f;
    for (const float key : {0.12f, 0.5f, 1.0f}) {
        Ghostweave effect;
        ASSERT_EQ(effect.InitGL({0, 0, static_cast<int>(kW), static_cast<int>(kH)}), ffgl::kSuccess);
        effect.Set("Mask_Source", 1.0f);
        effect.Set("Luma_Key", key);
        harness::HostFramebuffer target(kW, kH);
        int checked = 0, worstFrame = -1;
        float worst = 0.0f;
        for (int frame = 0; frame < scene.frameCount; ++frame) {
            const media::Image picture = KeyedFrame(scene, frame);
            const harness::Texture input = harness::Texture::FromRGBA8(kW, kH, picture.pixels.data());
            ASSERT_EQ(testsupport::ProcessFrame(effect, input, target, scene.Seconds(frame)), ffgl::kSuccess);
            if (frame < kGrace) continue;
            const gpu::RenderTarget& fieldTarget = effect.StageOf<fx::MaskField>().Field();
            const std::vector<float> field = ReadField(fieldTarget);
            const int fw = fieldTarget.Width(), fh = fieldTarget.Height();
            for (int y = 0; y < fh; ++y)
                for (int x = 0; x < fw; ++x) {
                    const double u = (x + 0.5) / fw, v = (y + 0.5) / fh;
                    // Covered at the start, and clear of the figure (beyond
                    // its soft edge and the four taps) for kGrace frames.
                    if (scene.CleanAlpha(0, u, v) < 0.5) continue;
                    bool left = true;
                    for (int back = 0; back <= kGrace && left; ++back)
                        left = scene.Distance(frame - back, u, v) > 0.08;
                    if (!left) continue;
                    ++checked;
                    const float r = field[(static_cast<size_t>(y) * fw + x) * 4];
                    if (r > worst) worst = r, worstFrame = frame;
                }
        }
        EXPECT_GT(checked, 1000) << "key " << key;
        EXPECT_LT(worst, kClear) << "key " << key << ": the mask field holds " << worst << " at frame "
                               << worstFrame << " where the figure left " << kGrace << " frames before";
        effect.DeInitGL();
    }
}

// A keyer that leaves a faint speckle of a few alpha steps over the whole
// background (the fixture's key noise), the steadying off so the speckle
// reaches the key as it is: where its colour is bright, each speck used to
// key as a whole body. Counted by how much it is there, the luma key finds
// no more person in the background than the alpha does.
TEST(LumaKeyOnKeyedFootage, SpeckleCountsNoMoreThanItsCoverage) {
    testsupport::Context();
    const footage::Scene scene = footage::Walker();
    float speckle[2] = {0.0f, 0.0f};  // mean field over the background: alpha, luma key
    for (int source = 0; source < 2; ++source) {
        Ghostweave effect;
        ASSERT_EQ(effect.InitGL({0, 0, static_cast<int>(kW), static_cast<int>(kH)}), ffgl::kSuccess);
        effect.Set("Mask_Source", static_cast<float>(source));
        effect.Set("Luma_Key", 0.12f);
        effect.Set("Edge_Smooth", 0.0f);
        harness::HostFramebuffer target(kW, kH);
        const int frame = 3;
        for (int f = 0; f <= frame; ++f) {
            const media::Image picture = footage::HostFrame(scene, f, kW, kH);
            const harness::Texture input = harness::Texture::FromRGBA8(kW, kH, picture.pixels.data());
            ASSERT_EQ(testsupport::ProcessFrame(effect, input, target, scene.Seconds(f)), ffgl::kSuccess);
        }
        const gpu::RenderTarget& fieldTarget = effect.StageOf<fx::MaskField>().Field();
        const std::vector<float> field = ReadField(fieldTarget);
        const int fw = fieldTarget.Width(), fh = fieldTarget.Height();
        double sum = 0.0;
        int count = 0;
        for (int y = 0; y < fh; ++y)
            for (int x = 0; x < fw; ++x)
                if (scene.Distance(frame, (x + 0.5) / fw, (y + 0.5) / fh) > 0.1) {
                    sum += field[(static_cast<size_t>(y) * fw + x) * 4];
                    ++count;
                }
        ASSERT_GT(count, 10000);
        speckle[source] = static_cast<float>(sum / count);
        effect.DeInitGL();
    }
    // The speckle is there to be found: a few alpha steps on average.
    EXPECT_GT(speckle[0], 0.002f);
    EXPECT_LE(speckle[1], speckle[0]) << "alpha finds " << speckle[0] << " of a person in the background, the luma key "
                                      << speckle[1];
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Every value of a target as stored, floats for either format.
std::vector<float> ReadBack(const gpu::RenderTarget& target) { return ReadField(target); }

// Over an opaque picture nothing changed: the steadying and the mask
// field's key, frame after frame, give exactly what the programs they
// replaced gave (frozen in tests/reference), at every key.
TEST(LumaKeyOnOpaqueFootage, TheSteadyingAndTheKeyGiveTheSameValuesAsBefore) {
    testsupport::Context();
    gpu::ScreenQuad quad;
    ASSERT_TRUE(quad.Initialise());
    gpu::ShaderProgram stab[2], mask[2];  // [0] today's, [1] the earlier one
    ASSERT_TRUE(stab[0].Compile(fx::RegisteredProgram("stab_input")));
    ASSERT_TRUE(mask[0].Compile(fx::RegisteredProgram("mask")));
    ASSERT_TRUE(stab[1].Compile("stab_input_by_share", kFullscreenVert, ReadFile(STAB_INPUT_REFERENCE_SHADER)));
    ASSERT_TRUE(mask[1].Compile("mask_key_unweighted", kFullscreenVert, ReadFile(MASK_REFERENCE_SHADER)));

    // The walker composited over a lit, noisy wall: opaque everywhere.
    const footage::Scene scene = footage::Walker();
    auto opaqueFrame = [&](int frame) {
        media::Image picture = footage::HostFrame(scene, frame, kW, kH);
        for (uint32_t row = 0; row < kH; ++row)
            for (uint32_t column = 0; column < kW; ++column) {
                uint8_t* p = picture.Pixel(column, row);
                const uint32_t h = (row * kW + column) * 2654435761u + static_cast<uint32_t>(frame) * 40503u;
                const double wall = 0.2 + 0.6 * column / kW + 0.04 * ((h >> 24) / 255.0 - 0.5);
                for (int c = 0; c < 3; ++c)
                    p[c] = static_cast<uint8_t>(std::lround(p[c] + 255.0 * wall * (1.0 - p[3] / 255.0)));
                p[3] = 255;
            }
        return picture;
    };
    const int grid[2] = {480, 270};
    gpu::RenderTarget steadied[2][2], field[2];
    for (int v = 0; v < 2; ++v) {
        for (gpu::RenderTarget& t : steadied[v]) ASSERT_TRUE(t.Create(kW, kH, GL_RGBA8));
        ASSERT_TRUE(field[v].Create(grid[0], grid[1], GL_RGBA16F));
    }
    const float maxUV[2] = {1.0f, 1.0f};
    for (int frame = 0; frame < 6; ++frame) {
        const media::Image picture = opaqueFrame(frame);
        const harness::Texture input = harness::Texture::FromRGBA8(kW, kH, picture.pixels.data());
        const int newest = frame & 1, previous = newest ^ 1;
        for (int v = 0; v < 2; ++v) {
            stab[v].Use();
            gpu::BindTextureUnit(0, input.Handle());
            gpu::BindTextureUnit(1, steadied[v][previous].Texture());
            stab[v].SetInt("inputTexture", 0);
            stab[v].SetInt("prevTex", 1);
            stab[v].SetVec2("maxUV", maxUV[0], maxUV[1]);
            stab[v].SetFloat("amin", 0.28f);
            stab[v].SetFloat("warm", frame >= 2 ? 1.0f : 0.0f);
            steadied[v][newest].BindForDrawing();
            quad.Draw();
        }
        ASSERT_EQ(ReadBack(steadied[0][newest]), ReadBack(steadied[1][newest])) << "steadied picture, frame " << frame;
        for (const float key : {0.12f, 0.5f, 1.0f}) {
            for (int v = 0; v < 2; ++v) {
                mask[v].Use();
                gpu::BindTextureUnit(0, steadied[0][newest].Texture());
                mask[v].SetInt("inputTexture", 0);
                mask[v].SetVec2("maxUV", maxUV[0], maxUV[1]);
                mask[v].SetVec2("fieldTexel", 1.0f / grid[0], 1.0f / grid[1]);
                mask[v].SetFloat("maskMode", 1.0f);
                mask[v].SetFloat("lumaKey", key);
                field[v].BindForDrawing();
                quad.Draw();
            }
            const std::vector<float> now = ReadBack(field[0]);
            ASSERT_EQ(now, ReadBack(field[1])) << "mask field at key " << key << ", frame " << frame;
            // The key found someone: not an empty field compared with itself.
            EXPECT_GT(*std::max_element(now.begin(), now.end()), 0.5f) << key;
        }
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    for (int v = 0; v < 2; ++v) {
        for (gpu::RenderTarget& t : steadied[v]) t.Release();
        field[v].Release();
        stab[v].Release();
        mask[v].Release();
    }
    quad.Release();
    glBindVertexArray(0);
}

}  // namespace
