// The debris route through the frame, on the whole effect driven with
// moving footage.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "DebrisTestSupport.h"
#include "GLTestSupport.h"
#include "effects/IMAG_Ghostweave.h"
#include "harness/EffectFrame.h"
#include "harness/HostFramebuffer.h"
#include "harness/Texture.h"

namespace {

using namespace debristest;

// Opens the effect to the tests by parameter name, so a test drives it by the same names and
// values as a host would.
class Ghostweave : public IMAG_Ghostweave {
public:
    // ASSERT_TRUE needs a function that returns void. A refused value fails the test but only
    // leaves Set, so the caller carries on.
    void Set(const char* name, float value) { ASSERT_TRUE(GetParam(name)->SetValue(value)); }
};

const fx::Debris& DebrisOf(const fx::FXBase& effect) { return effect.StageOf<fx::Debris>(); }

// Two figures crossing the frame with a smooth start, a cruise and a stop:
// soft, noisy key edges, a luma texture, fresh noise every frame.
std::vector<uint8_t> Footage(int w, int h, int frame) {
    // With t = 0.25 this gives 0.0625 * 2.5 = 0.156. The clamp holds a figure still before its
    // start and after its stop.
    auto travel = [](float t) {  // 0..1, eased in and out
        t = std::clamp(t, 0.0f, 1.0f);
        return t * t * (3 - 2 * t);
    };
    // The first figure goes from 0.2 to 0.7 and stops at frame 12. The second runs 1.3 times as
    // fast, from 0.85 to 0.55, and stands from frame 10 on. At frame 6 they are at 0.45 and about
    // 0.63.
    const float t = frame / 12.0f;
    const float cx[2] = {0.2f + 0.5f * travel(t), 0.85f - 0.3f * travel(t * 1.3f)};
    const float aspect = float(w) / float(h);
    std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float u = (x + 0.5f) / w, v = (y + 0.5f) / h;
            // The frame number shifts the hash input, so the noise changes from frame to frame,
            // yet a given frame number gives the same bytes again. Comparing two effects byte for
            // byte depends on that.
            const float noise = H21(float(x) + 0.31f * frame, float(y) + 1.7f * frame) - 0.5f;
            float a = 0;
            for (int f = 0; f < 2; ++f) {
                // Negative inside, positive outside. The body is an ellipse 0.165 by 0.24 in half
                // axes, measured in frame heights; the head is a circle of radius 0.08 above it.
                const float body = std::hypot((u - cx[f]) * aspect / 0.55f, (v - 0.4f) / 0.8f) - 0.3f;
                const float head = std::hypot((u - cx[f]) * aspect, v - 0.78f) - 0.08f;
                // min joins body and head, max joins the two figures. The edges are given high to
                // low, so coverage falls from 1 inside to 0 outside; the noise shifts the edge by
                // at most 0.005.
                a = std::max(a, Smooth(0.03f, -0.03f, std::min(body, head) + 0.01f * noise));
            }
            const float luma = 0.5f + 0.3f * std::sin(u * 31.0f + v * 7.0f) + 0.08f * noise;
            uint8_t* p = &px[(static_cast<size_t>(y) * w + x) * 4];
            // Colour is multiplied by the coverage, so the footage is premultiplied and no colour
            // channel exceeds alpha.
            p[0] = uint8_t(std::lround(std::clamp(luma * 0.95f, 0.0f, 1.0f) * a * 255));
            p[1] = uint8_t(std::lround(std::clamp(luma * 0.8f, 0.0f, 1.0f) * a * 255));
            p[2] = uint8_t(std::lround(std::clamp(luma * 0.6f, 0.0f, 1.0f) * a * 255));
            p[3] = uint8_t(std::lround(a * 255));
        }
    return px;
}

// Owns the effects and host targets of one test. Effects live behind unique_ptr, so a reference
// from Make stays valid when a later Make grows the vector.
class DebrisRouteTest : public testing::Test {
protected:
    static constexpr int kW = 96;
    static constexpr int kH = 64;

    void SetUp() override { testsupport::Context(); }
    void TearDown() override {
        // GL resources are given back through DeInitGL before the effect objects and the targets
        // are destroyed.
        for (auto& e : effects_) e->DeInitGL();
        effects_.clear();
        targets_.clear();
    }

    Ghostweave& Make(int w = kW, int h = kH) {
        effects_.push_back(std::make_unique<Ghostweave>());
        // EXPECT rather than ASSERT, because this function returns a value.
        EXPECT_EQ(effects_.back()->InitGL({0, 0, w, h}), ffgl::kSuccess);
        return *effects_.back();
    }

    // Runs one whole frame: footage up to a texture, through the effect into the host target, and
    // back as bytes. The frame number sets both the picture and the time, 1/30 apart, so calls on
    // one effect should pass rising numbers.
    std::vector<uint8_t> Render(Ghostweave& effect, int frame, int w = kW, int h = kH) {
        const auto picture = Footage(w, h, frame);
        const harness::Texture input = harness::Texture::FromRGBA8(w, h, picture.data());
        // One target per size, kept between frames. The key is unique for heights below 100000: 96
        // x 64 gives 9600064.
        auto& target = targets_[w * 100000 + h];
        if (!target) target = std::make_unique<harness::HostFramebuffer>(w, h);
        // The target is reused, so without the clear the previous frame could show in the result.
        target->Clear(0, 0, 0, 0);
        EXPECT_EQ(harness::ProcessEffectFrame(effect, input, *target, frame / 30.0), ffgl::kSuccess);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        return target->ReadRGBA8();
    }

    std::vector<std::unique_ptr<Ghostweave>> effects_;
    std::map<int, std::unique_ptr<harness::HostFramebuffer>> targets_;
};

TEST_F(DebrisRouteTest, OffMeansTheFrameOfToday) {
    // Each row turns the debris off by one parameter while the other asks for it. 0.001 is the
    // largest Debris value that still counts as off.
    const struct {
        const char* label;
        float material, debris;
    } cases[] = {
        {"Material None, Debris 1", 0.0f, 1.0f},
        {"Material None, Debris 0.35", 0.0f, 0.35f},
        {"Material Auto, Debris 0.001", 1.0f, 0.001f},
        {"Material Sparks, Debris 0", 9.0f, 0.0f},
    };
    // The reference never has Material or Debris set, so it shows the effect with its defaults.
    Ghostweave& reference = Make();
    std::vector<std::vector<uint8_t>> today;
    for (int frame = 0; frame < 3; ++frame) today.push_back(Render(reference, frame));
    for (const auto& c : cases) {
        Ghostweave& effect = Make();
        effect.Set("Material", c.material);
        effect.Set("Debris", c.debris);
        for (int frame = 0; frame < 3; ++frame)
            EXPECT_EQ(Render(effect, frame), today[frame]) << c.label << ", frame " << frame;
        // An equal picture is not enough: the stage must not have counted a frame, taken a target
        // or made its state textures.
        EXPECT_EQ(DebrisOf(effect).FrameCount(), 0) << c.label;
        EXPECT_EQ(DebrisOf(effect).Output().Target(), nullptr) << c.label << ": main pass not redirected";
        EXPECT_FALSE(DebrisOf(effect).State(0).Exists()) << c.label;
    }
}

TEST_F(DebrisRouteTest, OnDrawsThroughTheDebrisTargetAtRenderSize) {
    const struct {
        float scale;
        int w, h;
    } cases[] = {{1.0f, kW, kH}, {2.0f, 72, 48}};
    // Render_Scale is an option value, not a factor: option 2 renders 96 x 64 at three quarters,
    // 72 x 48.
    for (const auto& c : cases) {
        Ghostweave& effect = Make();
        effect.Set("Material", 1.0f);
        // Just above the 0.001 limit, so the route is on with almost no debris asked for.
        effect.Set("Debris", 0.0011f);
        effect.Set("Render_Scale", c.scale);
        Render(effect, 0);
        EXPECT_EQ(DebrisOf(effect).FrameCount(), 1);
        ASSERT_NE(DebrisOf(effect).Output().Target(), nullptr);
        EXPECT_EQ(DebrisOf(effect).Output().Target()->Width(), c.w);
        EXPECT_EQ(DebrisOf(effect).Output().Target()->Height(), c.h);
        EXPECT_EQ(effect.StageOf<fx::ScaledOutput>().Target().Target(), nullptr) << "no scaled copy";
    }
}

TEST_F(DebrisRouteTest, OffAndOnResumesTheSamePiecesAndASizeChangeKeepsThemFlying) {
    Ghostweave& effect = Make();
    effect.Set("Material", 4.0f);  // Leaf Paper
    effect.Set("Debris", 1.0f);
    for (int frame = 0; frame < 8; ++frame) Render(effect, frame);
    const State flying = ReadState(DebrisOf(effect));
    ASSERT_GT(Living(flying), 0) << "the moving figures shed pieces";
    const int64_t frames = DebrisOf(effect).FrameCount();

    // Off is tried both ways: first by Debris 0 for three frames, then by Material 0 with Debris
    // back at 1.
    effect.Set("Debris", 0.0f);
    for (int frame = 8; frame < 11; ++frame) Render(effect, frame);
    effect.Set("Debris", 1.0f);
    effect.Set("Material", 0.0f);
    Render(effect, 11);
    EXPECT_EQ(DebrisOf(effect).FrameCount(), frames) << "the debris stood still";
    const State still = ReadState(DebrisOf(effect));
    // Compared exactly, not within a tolerance: a stage that is off must not touch its state at
    // all.
    for (int i = 0; i < Debris::kPieces; ++i)
        for (int s = 0; s < 4; ++s)
            for (int k = 0; k < 4; ++k) ASSERT_EQ(still[i].Stage(s)[k], flying[i].Stage(s)[k]) << i;

    // On again at another size: the same pieces, one step older.
    effect.Set("Material", 4.0f);
    // Taken before the resize. One step swaps the two state targets, so afterwards State(0) must
    // show the other texture.
    const GLuint stateTexture = DebrisOf(effect).State(0).Texture();
    effect.Resize({0, 0, 128, 64});
    Render(effect, 12, 128, 64);
    EXPECT_EQ(DebrisOf(effect).Width(), 128);
    EXPECT_EQ(DebrisOf(effect).FrameCount(), frames + 1);
    // The same pair of targets, flipped once: not made again for the new size.
    EXPECT_TRUE(DebrisOf(effect).State(0).Exists());
    EXPECT_NE(DebrisOf(effect).State(0).Texture(), stateTexture);
    const State resumed = ReadState(DebrisOf(effect));
    // The new field grid restarted the physics clock: the step was the nominal one.
    const float dt = static_cast<float>(fx::FrameStep::kRestart);
    int continued = 0;
    for (int i = 0; i < Debris::kPieces; ++i) {
        const Piece& before = flying[i];
        const Piece& after = resumed[i];
        // Slots that were empty, died in this step or were filled anew have no earlier life to
        // compare with.
        if (before.life <= 0 || after.life <= 0 || after.spawned == 1.0f) continue;
        // Life is a fraction that runs from 1 to 0 over mLife times the piece's own scale, so a
        // scale of 2 would halve the loss per step.
        EXPECT_NEAR(after.life, before.life - dt / (kDebrisMaterials[kLeaf].mLife * before.scale), 1e-5f) << i;
        ++continued;
    }
    // Keeps the loop above from passing with every piece skipped.
    EXPECT_GT(continued, 0);
}

TEST_F(DebrisRouteTest, CleanUpReleasesEverythingAndTheNextSetupStartsEmpty) {
    Ghostweave& effect = Make();
    effect.Set("Material", 9.0f);
    effect.Set("Debris", 1.0f);
    for (int frame = 0; frame < 6; ++frame) Render(effect, frame);
    effect.DeInitGL();
    // The second call finds nothing left to release and must do no harm.
    effect.DeInitGL();
    // The effect object outlives DeInitGL, so this reference holds through the release and the new
    // InitGL below.
    const Debris& debris = DebrisOf(effect);
    EXPECT_FALSE(debris.State(0).Exists());
    EXPECT_FALSE(debris.Atlas().Exists());
    EXPECT_FALSE(debris.Tiles().Exists());
    EXPECT_EQ(debris.Output().Target(), nullptr);
    EXPECT_EQ(debris.Width(), 0);
    ASSERT_EQ(effect.InitGL({0, 0, kW, kH}), ffgl::kSuccess);
    Render(effect, 6);
    const State fresh = ReadState(debris);
    // A slot is either empty or filled in this very frame; a living piece with spawned at 0 would
    // have survived the release.
    for (const Piece& p : fresh) EXPECT_TRUE(p.life == 0.0f || p.spawned == 1.0f) << "only newborn pieces";
}

}  // namespace
