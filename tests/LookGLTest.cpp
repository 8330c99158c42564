// The Ghostweave look through the real entry point, on small synthetic
// inputs, read back from a float host framebuffer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "GLTestSupport.h"
#include "harness/HostFramebuffer.h"
#include "harness/Instance.h"
#include "harness/Texture.h"

namespace {

constexpr int kW = 120;
constexpr int kH = 80;

struct Pixel {
    float r, g, b, a;
};

class Image {
public:
    Image() = default;
    explicit Image(std::vector<float> data) : data_(std::move(data)) {}
    Pixel At(int x, int y) const {
        const float* p = &data_[(y * kW + x) * 4];
        return {p[0], p[1], p[2], p[3]};
    }
    // Pixel at a picture position, y up as in the shaders.
    Pixel AtUV(float u, float v) const {
        return At(std::min(kW - 1, static_cast<int>(u * kW)), std::min(kH - 1, static_cast<int>(v * kH)));
    }
    const std::vector<float>& Data() const { return data_; }

private:
    std::vector<float> data_;
};

// Premultiplied input pictures, made on the CPU.
using Painter = std::function<Pixel(float u, float v)>;

Pixel Transparent(float, float) { return {0, 0, 0, 0}; }
Pixel OpaqueBlack(float, float) { return {0, 0, 0, 1}; }
Pixel OpaqueGrey(float, float) { return {0.5f, 0.5f, 0.5f, 1}; }
// An opaque grey figure in the middle, transparent around it.
bool InFigure(float u, float v) {
    const float dx = (u - 0.5f) / 0.18f, dy = (v - 0.5f) / 0.35f;
    return dx * dx + dy * dy <= 1.0f;
}
Pixel Figure(float u, float v) { return InFigure(u, v) ? Pixel{0.5f, 0.5f, 0.5f, 1} : Pixel{0, 0, 0, 0}; }

struct Setting {
    const char* name;
    float value;
};

class LookTest : public testing::Test {
protected:
    static void SetUpTestSuite() { testsupport::Context(); }

    uint32_t IndexOf(const std::string& name) {
        harness::PluginLibrary& lib = testsupport::Ghostweave();
        for (uint32_t i = 0; i < lib.NumParameters().value_or(0); ++i)
            if (lib.ParameterName(i) == name) return i;
        ADD_FAILURE() << "no parameter " << name;
        return 0;
    }

    // One frame at host time `hostTime` (the shaders' `time`).
    Image Render(const Painter& paint, std::initializer_list<Setting> settings, double hostTime = 0.0) {
        testsupport::Context();
        std::vector<float> pixels(kW * kH * 4);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const Pixel p = paint((x + 0.5f) / kW, (y + 0.5f) / kH);
                float* d = &pixels[(y * kW + x) * 4];
                d[0] = p.r, d[1] = p.g, d[2] = p.b, d[3] = p.a;
            }
        input_ = harness::Texture::FromFloats(kW, kH, pixels.data(), harness::PixelFormat::kRGBA32F);
        harness::HostFramebuffer target(kW, kH, harness::PixelFormat::kRGBA32F);
        harness::Instance instance(testsupport::Ghostweave(), target.Viewport());
        for (const Setting& s : settings) EXPECT_TRUE(instance.SetParameter(IndexOf(s.name), s.value)) << s.name;
        EXPECT_TRUE(instance.SetTime(hostTime));
        EXPECT_TRUE(instance.ProcessFrame(target, {&input_}));
        input_pixels_ = pixels;
        return Image(target.ReadFloats());
    }

    harness::Texture input_;
    std::vector<float> input_pixels_;
};

// Also where the key finds no person in an opaque picture: the effect's
// transparency there must not replace the picture.
Pixel FigureOverBlack(float u, float v) { return InFigure(u, v) ? Figure(u, v) : OpaqueBlack(u, v); }

TEST_F(LookTest, MixZeroReturnsTheInput) {
    const struct {
        const char* what;
        Painter picture;
        float maskSource;
    } cases[] = {
        {"a keyed figure", Figure, 0.0f},
        {"a figure over opaque black, luma key", FigureOverBlack, 1.0f},
    };
    for (const auto& c : cases) {
        const Image out = Render(c.picture, {{"Mix", 0.0f}, {"Mask_Source", c.maskSource}});
        float worst = 0.0f;
        for (size_t i = 0; i < input_pixels_.size(); ++i)
            worst = std::max(worst, std::fabs(out.Data()[i] - input_pixels_[i]));
        EXPECT_LE(worst, 1.0f / 255.0f) << c.what;
    }
}

// "Mix" blends the coverage too: over an opaque picture where the key finds
// no person, the effect's transparency takes (1 - "Mix") of the picture's.
// Only at exactly 1 may the transparent pixels skip drawing paper and leaves.
TEST_F(LookTest, MixBlendsTheCoverageWithTheInputsUpToOne) {
    const struct {
        float mix, alpha;
    } cases[] = {{0.99f, 0.01f}, {1.0f, 0.0f}};
    for (const auto& c : cases) {
        const Image out = Render(OpaqueBlack, {{"Mix", c.mix}, {"Mask_Source", 1.0f}});
        for (int y = 0; y < kH; y += 7)
            for (int x = 0; x < kW; x += 7)
                ASSERT_NEAR(out.At(x, y).a, c.alpha, 1e-5f) << "Mix " << c.mix << " at " << x << "," << y;
    }
}

TEST_F(LookTest, BackgroundSetsTheCoverageOutsideTheFigure) {
    const Image none = Render(Figure, {{"Background", 0.0f}, {"Smear", 0.0f}});
    const Image full = Render(Figure, {{"Background", 1.0f}});
    int outside = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const float u = (x + 0.5f) / kW, v = (y + 0.5f) / kH;
            if (!InFigure(u, v)) {
                ++outside;
                EXPECT_EQ(none.At(x, y).a, 0.0f) << x << "," << y;
            }
            EXPECT_FLOAT_EQ(full.At(x, y).a, 1.0f) << x << "," << y;
        }
    EXPECT_GT(outside, kW * kH / 2);
    // Paper is warm: red over green over blue, away from the figure.
    const Pixel corner = full.AtUV(0.05f, 0.05f);
    EXPECT_GT(corner.r, corner.g);
    EXPECT_GT(corner.g, corner.b);
    EXPECT_GT(corner.r, 0.15f);
}

TEST_F(LookTest, PaperIsTintedInItsProportions) {
    // Nothing but paper: no person, no grain. The mottle and the vignette
    // scale all three channels alike, so the tint shows in every pixel.
    const Image out = Render(Transparent, {{"Background", 1.0f}, {"Grain", 0.0f}, {"Foliage", 0.0f},
                                           {"Sepia", 0.0f}, {"Flower", 0.0f}, {"Smear", 0.0f}});
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const Pixel p = out.At(x, y);
            ASSERT_EQ(p.a, 1.0f) << x << "," << y;
            ASSERT_NEAR(p.r / p.g, 0.42f / 0.34f, 1e-4f) << x << "," << y;
            ASSERT_NEAR(p.b / p.g, 0.2f / 0.34f, 1e-4f) << x << "," << y;
        }
    const Pixel centre = out.AtUV(0.5f, 0.5f);
    EXPECT_GT(centre.g, 0.15f);
    EXPECT_LT(centre.r, 0.7f);
}

TEST_F(LookTest, SmearTrailsLeftInTheUpperPartOnly) {
    // The figure's left edge is at u = 0.337 at heights 0.35 and 0.65; a
    // full smear reaches about 0.04 to the left where the wave is high.
    const Image out = Render(Figure, {{"Smear", 1.0f}});
    EXPECT_GT(out.AtUV(0.31f, 0.65f).a, 0.05f) << "smear above 0.55";
    EXPECT_EQ(out.AtUV(0.31f, 0.35f).a, 0.0f) << "no smear below 0.55";
    EXPECT_EQ(out.AtUV(0.69f, 0.65f).a, 0.0f) << "nothing trails to the right";
}

// The smear's coverage, pixel by pixel, as the look intends it over a
// vertical edge: ten taps to the right, 0.006 x "Smear" x wave apart, the
// k-th weighted 1 - k / 11, at 0.7 of the person's coverage, from 0.55 of
// the height up. The picture's alpha is read filtered between texel
// centres, as the model does.
float SmearCoverage(float u, float v, float time, int taps) {
    const auto alpha = [](float p) {
        const float t = std::clamp(p * kW - 0.5f, 0.0f, kW - 1.0f);
        const int i = std::min(static_cast<int>(t), kW - 2);
        const auto texel = [](int n) { return n >= kW / 2 ? 1.0f : 0.0f; };
        return texel(i) + (texel(i + 1) - texel(i)) * (t - i);
    };
    const float wave = 0.5f + 0.5f * std::sin(v * 20.0f + time);
    float sm = 0.0f;
    if (v >= 0.55f)
        for (int k = 0; k < taps; ++k) sm = std::max(sm, alpha(u + k * 0.006f * wave) * (1.0f - k / 11.0f));
    return std::max(alpha(u), sm * 0.7f);
}

TEST_F(LookTest, SmearTrailsTenTapsFadingByElevenths) {
    // A person filling the right half: a vertical edge at u = 0.5. At this
    // time the wave peaks on the row at 0.706 of the height, so the trail
    // reaches its full length there.
    const auto rightHalf = [](float u, float) { return u > 0.5f ? Pixel{0.5f, 0.5f, 0.5f, 1} : Pixel{0, 0, 0, 0}; };
    const float time = static_cast<float>(M_PI / 2 + 4 * M_PI - 20.0 * (56.5 / kH));
    const Image out = Render(rightHalf, {{"Smear", 1.0f}, {"Flower", 0.0f}}, time);
    float worst = 0.0f, lastStep = 0.0f;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const float u = (x + 0.5f) / kW, v = (y + 0.5f) / kH;
            const float want = SmearCoverage(u, v, time, 10);
            worst = std::max(worst, std::fabs(out.At(x, y).a - want));
            // Where only the tenth tap reaches the person.
            lastStep = std::max(lastStep, want - SmearCoverage(u, v, time, 9));
        }
    EXPECT_LT(worst, 3e-3f) << "largest difference from the intended coverage";
    EXPECT_GT(lastStep, 0.05f) << "the picture shows the tenth tap";
}

TEST_F(LookTest, FullFrameScopeFillsEveryPixelWithFoliage) {
    // A transparent input keyed as the whole frame: every pixel is the dark
    // base (black picture, "Sepia" 0.8) mixed towards leaf green.
    const Image out = Render(Transparent, {{"Scope", 0.0f}, {"Flower", 0.0f}});
    const float dark[3] = {0.04f * 0.8f, 0.03f * 0.8f, 0.02f * 0.8f};
    const float green[3] = {0.32f, 0.36f, 0.18f};
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const Pixel p = out.At(x, y);
            ASSERT_FLOAT_EQ(p.a, 1.0f);
            const float t = (p.g - dark[1]) / (green[1] - dark[1]);
            ASSERT_GE(t, -0.01f);
            ASSERT_LE(t, 1.01f);
            EXPECT_NEAR(p.r, dark[0] + t * (green[0] - dark[0]), 2e-3) << x << "," << y;
            EXPECT_NEAR(p.b, dark[2] + t * (green[2] - dark[2]), 2e-3) << x << "," << y;
        }
}

TEST_F(LookTest, FlowerZeroRemovesPetalsAndGlow) {
    const Image with = Render(OpaqueGrey, {{"Flower", 0.8f}});
    const Image without = Render(OpaqueGrey, {{"Flower", 0.0f}});
    const Pixel centre = with.AtUV(0.5f, 0.72f);
    EXPECT_GT(centre.r, 0.8f);
    EXPECT_LT(centre.b, 0.4f);
    const Pixel plain = without.AtUV(0.5f, 0.72f);
    EXPECT_LT(plain.r, 0.5f) << "no petal colour";
    // Away from the centre the glow has died out: both pictures agree.
    for (float u : {0.05f, 0.95f})
        for (float v : {0.05f, 0.3f}) {
            const Pixel a = with.AtUV(u, v), b = without.AtUV(u, v);
            EXPECT_NEAR(a.r, b.r, 2e-3);
            EXPECT_NEAR(a.g, b.g, 2e-3);
            EXPECT_NEAR(a.b, b.b, 2e-3);
        }
    // Near the centre, outside the petals, only the glow differs: warmer.
    const Pixel glow = with.AtUV(0.5f + 0.12f / 1.5f, 0.72f), noGlow = without.AtUV(0.5f + 0.12f / 1.5f, 0.72f);
    EXPECT_GT(glow.r - noGlow.r, 0.01f);
}

TEST_F(LookTest, BladesGrowOnlyBelowTheLowerPart) {
    // An opaque black picture is all person: every pixel is the dark base
    // mixed towards green by leaves plus blades, so green-ness measures them.
    const Image out = Render(OpaqueBlack, {{"Flower", 0.0f}, {"Foliage", 1.0f}});
    auto greenness = [&](float v0, float v1) {
        double sum = 0;
        int n = 0;
        for (int y = 0; y < kH; ++y) {
            const float v = (y + 0.5f) / kH;
            if (v < v0 || v >= v1) continue;
            for (int x = 0; x < kW; ++x, ++n) sum += (out.At(x, y).g - 0.024f) / (0.36f - 0.024f);
        }
        return sum / n;
    };
    const double bottom = greenness(0.0f, 0.2f);
    const double justAbove = greenness(0.46f, 0.66f);
    const double top = greenness(0.7f, 0.9f);
    EXPECT_GT(bottom, justAbove + 0.15) << "blades at the bottom";
    EXPECT_LT(std::fabs(justAbove - top), 0.1) << "leaves only above 0.45";
}

}  // namespace
