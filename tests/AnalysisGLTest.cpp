// The analysis fields read back as floats from their RGBA16F targets: the
// mask field and its blur, the motion and reveal fields, stabilisation, and
// the body physics on moving fixtures with a known answer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "EffectFrames.h"
#include "GLTestSupport.h"
#include "framework/FXBase.h"
#include "framework/TextureUnits.h"
#include "framework/analysis/Physics.h"
#include "framework/analysis/Reveal.h"
#include "gpu/ScreenQuad.h"
#include "harness/EffectFrame.h"
#include "harness/HostFramebuffer.h"
#include "harness/Texture.h"

namespace {

using fx::FXBase;
using gpu::RenderTarget;

struct RGBA {
    float r, g, b, a;
};

// A whole field target, read back without conversion.
class Field {
public:
    explicit Field(const RenderTarget& target) : w_(target.Width()), h_(target.Height()) {
        data_.resize(static_cast<size_t>(w_) * h_ * 4);
        GLint previous = 0;
        glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previous);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, target.Framebuffer());
        glReadPixels(0, 0, w_, h_, GL_RGBA, GL_FLOAT, data_.data());
        glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(previous));
    }
    RGBA At(int x, int y) const {
        const float* p = &data_[(static_cast<size_t>(y) * w_ + x) * 4];
        return {p[0], p[1], p[2], p[3]};
    }
    RGBA AtUV(float u, float v) const {
        return At(std::clamp(static_cast<int>(u * w_), 0, w_ - 1),
                  std::clamp(static_cast<int>(v * h_), 0, h_ - 1));
    }
    bool AllFinite() const {
        for (float f : data_)
            if (!std::isfinite(f)) return false;
        return true;
    }
    float MaxAbs(int channel) const {
        float m = 0.0f;
        for (size_t i = channel; i < data_.size(); i += 4) m = std::max(m, std::fabs(data_[i]));
        return m;
    }
    int Width() const { return w_; }
    int Height() const { return h_; }

    // One texel at uv, read alone: for tests that follow a field frame by
    // frame.
    static RGBA TexelAt(const RenderTarget& target, float u, float v) {
        const int x = std::clamp(static_cast<int>(u * target.Width()), 0, target.Width() - 1);
        const int y = std::clamp(static_cast<int>(v * target.Height()), 0, target.Height() - 1);
        const testsupport::Texel texel = testsupport::ReadTexel(target, x, y);
        return {texel.r, texel.g, texel.b, texel.a};
    }

private:
    int w_, h_;
    std::vector<float> data_;
};

// An effect that only shows its input: the fields are the framework's.
class Probe : public FXBase {
public:
    // fieldTexel and beatClock are read so they stay live uniforms.
    Probe() {
        SetupEffect("void main()\n{\n    fragColor = srcPM(i_uv / maxUV) + vec4(fieldTexel, beatClock, 0.0) * 1e-9;\n}\n",
                    false, 0, 0);
    }
    void Set(const char* name, float value) { ASSERT_TRUE(GetParam(name)->SetValue(value)); }
};

// Premultiplied picture as a function of uv (y up) and the frame number.
using Picture = std::function<RGBA(float u, float v)>;

class AnalysisTest : public testing::Test {
protected:
    void SetUp() override { testsupport::Context(); }
    void TearDown() override {
        if (effect_) effect_->DeInitGL();
        effect_.reset();
        target_.reset();
        input_ = harness::Texture();
    }

    Probe& Start(int viewportW, int viewportH, int pictureW, int pictureH) {
        effect_ = std::make_unique<Probe>();
        EXPECT_EQ(effect_->InitGL({0, 0, viewportW, viewportH}), ffgl::kSuccess);
        pictureW_ = pictureW;
        pictureH_ = pictureH;
        target_ = std::make_unique<harness::HostFramebuffer>(pictureW, pictureH);
        return *effect_;
    }

    // One frame of `picture` at host time `t`.
    void Frame(const Picture& picture, double t) {
        std::vector<float> pixels(static_cast<size_t>(pictureW_) * pictureH_ * 4);
        for (int y = 0; y < pictureH_; ++y)
            for (int x = 0; x < pictureW_; ++x) {
                const RGBA p = picture((x + 0.5f) / pictureW_, (y + 0.5f) / pictureH_);
                float* d = &pixels[(static_cast<size_t>(y) * pictureW_ + x) * 4];
                d[0] = p.r, d[1] = p.g, d[2] = p.b, d[3] = p.a;
            }
        input_ = harness::Texture::FromFloats(pictureW_, pictureH_, pixels.data(),
                                              harness::PixelFormat::kRGBA32F);
        ASSERT_EQ(harness::ProcessEffectFrame(*effect_, input_, *target_, t), ffgl::kSuccess);
        ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }

    std::unique_ptr<Probe> effect_;
    std::unique_ptr<harness::HostFramebuffer> target_;
    harness::Texture input_;
    int pictureW_ = 0, pictureH_ = 0;
};

RGBA Flat(float r, float g, float b, float a) { return {r * a, g * a, b * a, a}; }

// The mask field's and physics' targets on the field grid.
std::vector<const RenderTarget*> FieldGridTargets(const fx::FXBase& effect) {
    const fx::MaskField& mask = effect.StageOf<fx::MaskField>();
    const fx::Physics& physics = effect.StageOf<fx::Physics>();
    return {&mask.Field(), &mask.MotionField(), &physics.PhysField(), &physics.SpringField()};
}

// A portrait, a tall phone held upright, and an LED column far beyond any
// screen's shape, whose grid keeps square texels at a bounded texel count.
TEST_F(AnalysisTest, FieldTargetsMatchTheGridAndTheTexelUniform) {
    const struct {
        int viewportW, viewportH, gridW, gridH, inertiaW, inertiaH;
    } cases[] = {
        {1080, 1920, 480, 853, 120, 214},
        {1080, 2400, 480, 1067, 120, 267},
        {24, 1080, 152, 6831, 38, 1708},
    };
    for (const auto& c : cases) {
        Probe& effect = Start(c.viewportW, c.viewportH, 27, 48);
        Frame([](float, float) { return Flat(0.5f, 0.5f, 0.5f, 1.0f); }, 0.0);
        for (const RenderTarget* t : FieldGridTargets(effect)) {
            EXPECT_EQ(t->Width(), c.gridW) << c.viewportW << "x" << c.viewportH;
            EXPECT_EQ(t->Height(), c.gridH) << c.viewportW << "x" << c.viewportH;
            EXPECT_EQ(t->Format(), static_cast<GLenum>(GL_RGBA16F));
        }
        // The inertia field is smooth over far more than four texels: a quarter
        // of the grid, rounded up.
        const RenderTarget& inertia = effect.StageOf<fx::Physics>().InertiaField();
        EXPECT_EQ(inertia.Width(), c.inertiaW);
        EXPECT_EQ(inertia.Height(), c.inertiaH);
        EXPECT_EQ(inertia.Format(), static_cast<GLenum>(GL_RGBA16F));
        float texel[2];
        const GLuint program = effect.GetMainProgram().Name();
        glGetUniformfv(program, glGetUniformLocation(program, "fieldTexel"), texel);
        EXPECT_FLOAT_EQ(texel[0], 1.0f / c.gridW);
        EXPECT_FLOAT_EQ(texel[1], 1.0f / c.gridH);
        // The field holds the picture: the grid is drawn whole.
        EXPECT_NEAR(Field(effect.StageOf<fx::MaskField>().Field()).AtUV(0.5f, 0.99f).a, 0.5f, 2e-3f);
        effect_->DeInitGL();
    }
}

struct MaskCase {
    const char* label;
    RGBA pixel;  // premultiplied
    float maskSource, scope, lumaKey;
    float mask, luma;
};

TEST_F(AnalysisTest, MaskModesOnUniformPictures) {
    const float grey = 0.5f;
    const MaskCase cases[] = {
        {"alpha", Flat(grey, grey, grey, 0.5f), 0, 1, 0.12f, 0.5f, 0.25f},
        {"luma key, 0.04 above", Flat(0.54f, 0.54f, 0.54f, 1), 1, 1, 0.5f, 1.0f, 0.54f},
        {"luma key, 0.04 below", Flat(0.46f, 0.46f, 0.46f, 1), 1, 1, 0.5f, 0.0f, 0.46f},
        {"luma key, at the key", Flat(0.5f, 0.5f, 0.5f, 1), 1, 1, 0.5f, 0.5f, 0.5f},
        {"luma key, bright but transparent", {0.00005f, 0.00005f, 0.00005f, 0.00005f}, 1, 1, 0.0f, 0.0f, 0.0f},
        {"luma key, black, key 0", Flat(0, 0, 0, 1), 1, 1, 0.0f, 0.5f, 0.0f},
        {"full frame, transparent", {0, 0, 0, 0}, 1, 0, 0.12f, 1.0f, 0.0f},
        {"full frame keeps luma", Flat(0.2f, 0.4f, 0.6f, 0.5f), 0, 0, 0.12f, 1.0f,
         (0.299f * 0.2f + 0.587f * 0.4f + 0.114f * 0.6f) * 0.5f},
    };
    for (const MaskCase& c : cases) {
        Probe& effect = Start(64, 36, 64, 36);
        effect.Set("Edge_Smooth", 0.0f);  // the field as the picture makes it
        effect.Set("Mask_Source", c.maskSource);
        effect.Set("Scope", c.scope);
        effect.Set("Luma_Key", c.lumaKey);
        Frame([&](float, float) { return c.pixel; }, 0.0);
        const RGBA f = Field(effect.StageOf<fx::MaskField>().Field()).AtUV(0.5f, 0.5f);
        EXPECT_NEAR(f.r, c.mask, 2e-3) << c.label;
        EXPECT_NEAR(f.g, c.mask, 2e-3) << c.label << " (soft mask of a uniform field)";
        EXPECT_NEAR(f.b, c.mask, 2e-3) << c.label << " (wide mask of a uniform field)";
        EXPECT_NEAR(f.a, c.luma, 2e-3) << c.label;
        TearDown();
    }
}

// Separable Gaussian along one axis with clamp-to-edge, as the blur does.
std::vector<float> Blur1D(const std::vector<float>& src, int w, int h, bool horizontal, int taps,
                          int stride, float twoSigma2) {
    std::vector<float> out(src.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double sum = 0, wsum = 0;
            for (int i = -taps; i <= taps; ++i) {
                const int sx = horizontal ? std::clamp(x + i * stride, 0, w - 1) : x;
                const int sy = horizontal ? y : std::clamp(y + i * stride, 0, h - 1);
                const double wgt = std::exp(-static_cast<double>(i * i) / twoSigma2);
                sum += wgt * src[sy * w + sx];
                wsum += wgt;
            }
            out[y * w + x] = static_cast<float>(sum / wsum);
        }
    return out;
}

TEST_F(AnalysisTest, BlurChannelsAreTheTwoGaussiansOfTheMask) {
    Probe& effect = Start(480, 270, 120, 68);
    effect.Set("Edge_Smooth", 0.0f);
    // A hard-edged box and a thin bar: edges in both directions.
    Frame([](float u, float v) {
        const bool box = u > 0.3f && u < 0.55f && v > 0.25f && v < 0.7f;
        const bool bar = u > 0.75f && u < 0.78f;
        return box || bar ? Flat(1, 1, 1, 1) : RGBA{0, 0, 0, 0};
    }, 0.0);
    const Field field(effect.StageOf<fx::MaskField>().Field());
    const int w = field.Width(), h = field.Height();
    std::vector<float> mask(w * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) mask[y * w + x] = field.At(x, y).r;
    const auto small = Blur1D(Blur1D(mask, w, h, true, 4, 1, 8.0f), w, h, false, 4, 1, 8.0f);
    const auto large = Blur1D(Blur1D(mask, w, h, true, 7, 3, 32.0f), w, h, false, 7, 3, 32.0f);
    float worstSmall = 0, worstLarge = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            worstSmall = std::max(worstSmall, std::fabs(field.At(x, y).g - small[y * w + x]));
            worstLarge = std::max(worstLarge, std::fabs(field.At(x, y).b - large[y * w + x]));
        }
    EXPECT_LT(worstSmall, 3e-3);
    EXPECT_LT(worstLarge, 3e-3);
}

TEST_F(AnalysisTest, EdgeResponseIsFrameRateIndependent) {
    const struct {
        double fps;
        float edgeSmooth;
        float amin;
    } cases[] = {{60, 0.8f, 0.28f}, {30, 0.8f, 0.4816f}, {60, 1.0f, 0.1f}, {60, 0.0f, 1.0f}};
    for (const auto& c : cases) {
        Probe& effect = Start(64, 36, 64, 36);
        effect.Set("Edge_Smooth", c.edgeSmooth);
        for (int i = 0; i < 4; ++i) Frame([](float, float) { return Flat(0.5f, 0.5f, 0.5f, 1); }, i / c.fps);
        EXPECT_NEAR(effect.Frame().edge.amin, c.amin, 1e-5) << c.fps << " fps, Edge_Smooth " << c.edgeSmooth;
        TearDown();
    }
}

float Smoothstep(float e0, float e1, float x) {
    const float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

// The mask field's steadying in the shader, on the luma channel of a
// uniform picture keyed as the whole frame (so no input steadying runs
// before it). Each frame a change moves the share 1 - (0.9 x 0.8)^1 = 0.28
// of the way at the default "Edge_Smooth" and 60 fps, more as it grows from
// 0.06 to 0.35, and all of it beyond.
TEST_F(AnalysisTest, MaskFieldSteadyingTakesAShareOfSmallChangesAndPassesLargeOnes) {
    const struct {
        const char* what;
        float level;  // of the grey picture
        int frames;
    } steps[] = {
        {"a step of 0.05 up", 0.35f, 3},
        {"a step of over 0.35", 0.75f, 1},
        {"a step of 0.2 down", 0.55f, 2},
        {"a step of 0.05 down", 0.5f, 3},
    };
    // A wide viewport: a short field grid.
    Probe& effect = Start(480, 16, 64, 16);
    effect.Set("Scope", 0.0f);
    auto grey = [](float level) { return [level](float, float) { return Flat(level, level, level, 1); }; };
    int frame = 0;
    // Past the two warm-up frames, which copy the field.
    for (; frame < 3; ++frame) Frame(grey(0.3f), frame / 60.0);
    float previous = Field(effect.StageOf<fx::MaskField>().Field()).AtUV(0.5f, 0.5f).a;
    ASSERT_NEAR(previous, 0.3f, 1e-3f);
    for (const auto& step : steps)
        for (int i = 0; i < step.frames; ++i, ++frame) {
            Frame(grey(step.level), frame / 60.0);
            const float now = Field(effect.StageOf<fx::MaskField>().Field()).AtUV(0.5f, 0.5f).a;
            // The field of this frame before steadying, as the field stores it.
            const float level = static_cast<float>(static_cast<_Float16>(step.level));
            const float share = std::min(1.0f, 0.28f + Smoothstep(0.06f, 0.35f, std::fabs(level - previous)));
            // Within the half-float steps of the field.
            EXPECT_NEAR(now, previous + share * (level - previous), 5e-4f)
                << step.what << ", frame " << i << ", share " << share;
            previous = now;
        }
}

TEST_F(AnalysisTest, MotionTrailDecaysPerSecondNotPerFrame) {
    const struct {
        double fps;
        float perFrame;
    } cases[] = {{60, 0.9f}, {30, 0.81f}};
    for (const auto& c : cases) {
        Probe& effect = Start(64, 36, 64, 36);
        effect.Set("Motion_Decay", 0.9f);
        auto dark = [](float, float) { return Flat(0.1f, 0.1f, 0.1f, 1); };
        auto bright = [](float, float) { return Flat(0.9f, 0.9f, 0.9f, 1); };
        int frame = 0;
        Frame(dark, frame++ / c.fps);
        Frame(dark, frame++ / c.fps);
        Frame(bright, frame++ / c.fps);  // a change over the whole picture
        float previous = Field(effect.StageOf<fx::MaskField>().MotionField()).AtUV(0.5f, 0.5f).r;
        EXPECT_NEAR(previous, 1.0f, 1e-3);
        for (int i = 0; i < 3; ++i) {
            Frame(bright, frame++ / c.fps);
            const RGBA m = Field(effect.StageOf<fx::MaskField>().MotionField()).AtUV(0.5f, 0.5f);
            EXPECT_NEAR(m.r / previous, c.perFrame, 2e-3) << c.fps << " fps";
            EXPECT_EQ(m.g, 0.0f) << "no raw motion in a still picture";
            previous = m.r;
        }
        TearDown();
    }
}

TEST_F(AnalysisTest, MotionTrailSpreadsHalfwayIntoItsFourNeighboursAndFades) {
    // A patch lights up once and then holds still: from then on there is no
    // new motion, and each texel's trail becomes the mean of its own and its
    // four neighbours' (beyond the border, the border's) times the decay.
    Probe& effect = Start(64, 36, 64, 36);
    effect.Set("Motion_Decay", 0.9f);
    auto dark = [](float, float) { return Flat(0.1f, 0.1f, 0.1f, 1); };
    auto patch = [](float x, float y) {
        const bool lit = x > 0.3f && x < 0.34f && y > 0.5f && y < 0.6f;
        return Flat(lit ? 0.9f : 0.1f, 0.1f, 0.1f, 1);
    };
    // A second patch on the border, where the spread reads clamped texels.
    auto both = [&patch](float x, float y) {
        return x > 0.98f && y > 0.2f && y < 0.3f ? Flat(0.9f, 0.9f, 0.9f, 1) : patch(x, y);
    };
    int frame = 0;
    for (int i = 0; i < 3; ++i) Frame(dark, frame++ / 60.0);
    Frame(both, frame++ / 60.0);
    Frame(both, frame++ / 60.0);
    const Field before(effect.StageOf<fx::MaskField>().MotionField());
    Frame(both, frame++ / 60.0);
    const Field after(effect.StageOf<fx::MaskField>().MotionField());
    const int w = before.Width(), h = before.Height();
    auto trail = [&](int x, int y) {
        return before.At(std::clamp(x, 0, w - 1), std::clamp(y, 0, h - 1)).r;
    };
    int wrong = 0, moving = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float nb = (trail(x + 1, y) + trail(x - 1, y) + trail(x, y + 1) + trail(x, y - 1)) / 4.0f;
            const float expected = (0.5f * trail(x, y) + 0.5f * nb) * 0.9f;
            const float actual = after.At(x, y).r;
            if (std::fabs(actual - expected) > 2e-3f * std::max(expected, 0.25f) && wrong++ == 0) {
                ADD_FAILURE() << "texel (" << x << ", " << y << "): " << actual << ", expected " << expected;
            }
            moving += after.At(x, y).g > 0.0f;
            if (x == w - 1 && y == h / 4) {
                EXPECT_GT(expected, 0.1f) << "the border patch's trail";
            }
        }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(moving, 0) << "texels with new motion in a still picture";
    EXPECT_GT(after.MaxAbs(0), 0.5f);
}

TEST_F(AnalysisTest, TwoWarmUpFramesRecordLumaButNoMotion) {
    Probe& effect = Start(64, 36, 64, 36);
    const float levels[] = {0.1f, 0.9f, 0.1f, 0.9f};
    for (int i = 0; i < 4; ++i) {
        const float l = levels[i];
        Frame([l](float, float) { return Flat(l, l, l, 1); }, i / 60.0);
        const RGBA m = Field(effect.StageOf<fx::MaskField>().MotionField()).AtUV(0.5f, 0.5f);
        EXPECT_NEAR(m.b, l, 2e-3) << "frame " << i;
        if (i < 2) {
            EXPECT_EQ(m.r, 0.0f) << "frame " << i;
            EXPECT_EQ(m.g, 0.0f) << "frame " << i;
        } else {
            EXPECT_NEAR(m.g, 1.0f, 1e-3) << "frame " << i;
        }
    }
}

TEST_F(AnalysisTest, RevealNeedsAChangedAreaNotAChangedPixel) {
    Probe& effect = Start(64, 48, 64, 48);
    effect.Set("Motion_Mode", 1.0f);
    effect.Set("Motion", 1.0f);
    auto still = [](float, float) { return Flat(0, 0, 0, 1); };
    for (int i = 0; i < 3; ++i) Frame(still, i / 60.0);
    // One changed pixel near the left, a 3x3 block near the right.
    Frame([](float u, float v) {
        const int x = static_cast<int>(u * 64), y = static_cast<int>(v * 48);
        const bool lone = x == 16 && y == 24;
        const bool block = x >= 47 && x <= 49 && y >= 23 && y <= 25;
        return lone || block ? Flat(1, 1, 1, 1) : Flat(0, 0, 0, 1);
    }, 3 / 60.0);
    const fx::Reveal* stage = effect.StageNamed<fx::Reveal>("motion reveal");
    ASSERT_NE(stage, nullptr);
    ASSERT_NE(stage->RevealField(), nullptr);
    const Field reveal(*stage->RevealField());
    ASSERT_EQ(reveal.Width(), 64);
    EXPECT_EQ(reveal.At(16, 24).g, 0.0f) << "a lone changed pixel does not count";
    EXPECT_EQ(reveal.At(48, 24).g, 1.0f) << "nine of nine changed";
    EXPECT_GT(reveal.At(47, 24).g, 0.0f) << "six of nine changed";
}

// The reveal's threshold, 0.14 - 0.11 x "Motion_Sens", against a block of a
// textured, grainy picture that steps in luma by a few 8-bit codes more or
// less than it. The stabilised picture the reveal compares is 8-bit, so the
// texture and the steps sit on its codes and reach the comparison exactly.
TEST_F(AnalysisTest, RevealThresholdFollowsMotionSens) {
    const struct {
        const char* label;
        float sens;
        int step;  // 8-bit codes
        bool revealed;
    } cases[] = {
        {"Motion_Sens 1, threshold 0.03: a step of 0.035", 1.0f, 9, true},
        {"Motion_Sens 1, threshold 0.03: a step of 0.024", 1.0f, 6, false},
        {"Motion_Sens 0, threshold 0.14: a step of 0.149", 0.0f, 38, true},
        {"Motion_Sens 0, threshold 0.14: a step of 0.129", 0.0f, 33, false},
    };
    constexpr int kW = 64, kH = 48;
    const auto inBlock = [](int x, int y) { return x >= 24 && x < 40 && y >= 16 && y < 32; };
    const auto textured = [inBlock](int step) {
        return [=](float u, float v) {
            const int x = static_cast<int>(u * kW), y = static_cast<int>(v * kH);
            const int grain = static_cast<int>((static_cast<uint32_t>(x) * 73856093u ^
                                                static_cast<uint32_t>(y) * 19349663u) % 9u) - 4;
            const int texture = static_cast<int>(std::lround(40.0 * std::sin(x * 0.7) * std::cos(y * 0.5)));
            const int code = 100 + texture + grain + (inBlock(x, y) ? step : 0);
            const float l = code / 255.0f;
            return Flat(l, l, l, 1);
        };
    };
    for (const auto& c : cases) {
        Probe& effect = Start(kW, kH, kW, kH);
        effect.Set("Motion_Mode", 1.0f);
        effect.Set("Motion", 1.0f);
        effect.Set("Motion_Sens", c.sens);
        for (int i = 0; i < 3; ++i) Frame(textured(0), i / 60.0);
        Frame(textured(c.step), 3 / 60.0);
        const fx::Reveal* stage = effect.StageNamed<fx::Reveal>("motion reveal");
        ASSERT_NE(stage, nullptr);
        ASSERT_NE(stage->RevealField(), nullptr);
        const Field reveal(*stage->RevealField());
        int inside = 0, wrongInside = 0, wrongOutside = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const float raw = reveal.At(x, y).g;
                // Texels whose 3x3 block lies wholly inside or wholly outside the step.
                int stepped = 0;
                for (int j = -1; j <= 1; ++j)
                    for (int i = -1; i <= 1; ++i) stepped += inBlock(x + i, y + j);
                if (stepped == 9) {
                    ++inside;
                    wrongInside += raw != (c.revealed ? 1.0f : 0.0f);
                } else if (stepped == 0) {
                    wrongOutside += raw != 0.0f;
                }
            }
        EXPECT_EQ(inside, 14 * 14);
        EXPECT_EQ(wrongInside, 0) << c.label << (c.revealed ? ": not revealed" : ": revealed")
                                  << " inside the block, at the centre " << reveal.At(32, 24).g;
        EXPECT_EQ(wrongOutside, 0) << c.label << ": the still texture revealed";
        effect_->DeInitGL();
        effect_.reset();
    }
}

// An effect whose every program shows the motion reveal's field, read as
// the sampler its row of the stage table names.
class FieldReader : public FXBase {
public:
    FieldReader() {
        EnablePre(1.0f);
        EnableState(1.0f);
        SetupEffect(R"glsl(
#ifdef FX_PRE
vec4 fxPre(vec2 uv) { return texture(revealField, uv); }
#endif
#ifdef FX_STATE
vec4 fxState(vec2 uv) { return texture(revealField, uv); }
#endif
void main()
{
    fragColor = vec4(texture(revealField, i_uv / maxUV).rg, 0.0, 1.0);
}
)glsl",
                    false, 0, 0);
    }
    void Set(const char* name, float value) { ASSERT_TRUE(GetParam(name)->SetValue(value)); }
};

// The framework declares and binds each field stage's output for every
// effect program: the main pass, the pre-pass and the state passes all read
// the reveal's field texel for texel, on a trail with every value from
// still to full motion.
TEST(FieldStages, EveryEffectProgramReadsEachOutputAsItsRowsSampler) {
    testsupport::Context();
    constexpr int kW = 64, kH = 48;
    FieldReader effect;
    effect.Set("Motion_Mode", 1.0f);
    // The reveal runs at any "Motion" above 0.001; at this one the main
    // wrapper's own reveal mix moves the colour by at most 0.11%.
    effect.Set("Motion", 0.0011f);
    effect.Set("Inertia", 0.0f);  // nothing displaced: the main pass reads where it draws
    ASSERT_EQ(effect.InitGL({0, 0, kW, kH}), ffgl::kSuccess);
    harness::HostFramebuffer target(kW, kH);
    // Still, then a bright block walking right, leaving a fading trail.
    for (int frame = 0; frame < 7; ++frame) {
        std::vector<float> pixels(kW * kH * 4);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const int left = 8 + 6 * (frame - 3);
                const float l = frame >= 3 && x >= left && x < left + 10 && y >= 14 && y < 34;
                float* p = &pixels[(static_cast<size_t>(y) * kW + x) * 4];
                p[0] = p[1] = p[2] = l;
                p[3] = 1.0f;
            }
        const harness::Texture input =
            harness::Texture::FromFloats(kW, kH, pixels.data(), harness::PixelFormat::kRGBA32F);
        ASSERT_EQ(harness::ProcessEffectFrame(effect, input, target, frame / 60.0), ffgl::kSuccess);
    }
    const fx::Reveal* reveal = effect.StageNamed<fx::Reveal>("motion reveal");
    ASSERT_NE(reveal, nullptr);
    ASSERT_NE(reveal->RevealField(), nullptr);
    const Field field(*reveal->RevealField());
    const Field pre(effect.StageOf<fx::EffectMemory>().PreTarget());
    const Field state(effect.StageOf<fx::EffectMemory>().NewestState());
    const std::vector<uint8_t> shown = target.ReadRGBA8();
    for (const Field* f : {&field, &pre, &state}) {
        ASSERT_EQ(f->Width(), kW);
        ASSERT_EQ(f->Height(), kH);
    }
    int full = 0, between = 0, wrong = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const RGBA want = field.At(x, y);
            full += want.r > 0.99f;
            between += want.r > 0.01f && want.r < 0.99f;
            const uint8_t* main = &shown[(static_cast<size_t>(y) * kW + x) * 4];
            const struct {
                const char* program;
                float r, g, allowed;
            } read[] = {{"pre-pass", pre.At(x, y).r, pre.At(x, y).g, 1e-3f},
                        {"state", state.At(x, y).r, state.At(x, y).g, 1e-3f},
                        {"main", main[0] / 255.0f, main[1] / 255.0f, 2.5f / 255.0f}};
            for (const auto& r : read)
                if (!(std::fabs(r.r - want.r) <= r.allowed && std::fabs(r.g - want.g) <= r.allowed) &&
                    wrong++ < 5)
                    ADD_FAILURE() << r.program << " reads (" << r.r << ", " << r.g << ") at (" << x
                                  << ", " << y << "), the field holds (" << want.r << ", " << want.g
                                  << ")";
        }
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(full, 0) << "no full motion";
    EXPECT_GT(between, 0) << "no fading trail";
    effect.DeInitGL();
}

// A soft-edged disc with a texture that moves with it, as a person's
// clothes and face give the flow something to hold on to inside the body.
Picture Disc(float cu, float cv, float radius, float aspect = 16.0f / 9.0f) {
    return [=](float u, float v) {
        const float d = std::hypot((u - cu) * aspect, v - cv);
        const float a = std::clamp((radius - d) / 0.03f + 0.5f, 0.0f, 1.0f);
        const float l = 0.5f + 0.35f * std::sin((u - cu) * 80.0f) * std::cos((v - cv) * 60.0f);
        return Flat(l, l, l, a);
    };
}

TEST_F(AnalysisTest, FlowFindsAKnownMotionAndTheSpringLagsAndOvershoots) {
    // A wide picture keeps the grid short (480 x 135) and the test quick.
    Probe& effect = Start(480, 135, 320, 90);
    const float aspect = 32.0f / 9.0f;
    const double fps = 60.0;
    const float speed = 0.3f;  // uv per second, to the right
    float u = 0.3f;
    int frame = 0;
    for (; frame < 5; ++frame) Frame(Disc(u, 0.5f, 0.15f, aspect), frame / fps);

    float minLag = 0.0f;
    for (int i = 0; i < 40; ++i, ++frame) {
        u += static_cast<float>(speed / fps);
        Frame(Disc(u, 0.5f, 0.15f, aspect), frame / fps);
        const RGBA p = Field::TexelAt(effect.StageOf<fx::Physics>().PhysField(), u, 0.5f);
        minLag = std::min(minLag, p.b);
    }
    const RGBA moving = Field(effect.StageOf<fx::Physics>().PhysField()).AtUV(u, 0.5f);
    EXPECT_NEAR(moving.r, speed, 0.3f * speed) << "velocity inside the disc";
    EXPECT_NEAR(moving.g, 0.0f, 0.05f);
    EXPECT_LT(minLag, -0.002f) << "the spring lags behind a sudden start";

    float maxOvershoot = 0.0f;
    float lastSpeed = moving.r;
    for (int i = 0; i < 40; ++i, ++frame) {
        Frame(Disc(u, 0.5f, 0.15f, aspect), frame / fps);
        const RGBA p = Field::TexelAt(effect.StageOf<fx::Physics>().PhysField(), u, 0.5f);
        maxOvershoot = std::max(maxOvershoot, p.b);
        lastSpeed = p.r;
    }
    EXPECT_GT(maxOvershoot, 0.002f) << "the spring overshoots when the body stops";
    EXPECT_LT(std::fabs(lastSpeed), 0.2f * speed) << "a still picture's velocity decays";
}

TEST_F(AnalysisTest, AFlatPictureGivesNoVelocity) {
    // Brightness changes everywhere but nothing has a gradient: no
    // confidence, so no velocity appears from nowhere.
    Probe& effect = Start(480, 90, 64, 36);
    effect.Set("Scope", 0.0f);
    for (int frame = 0; frame < 10; ++frame) {
        const float l = frame % 2 ? 0.8f : 0.2f;
        Frame([l](float, float) { return Flat(l, l, l, 1); }, frame / 60.0);
    }
    const Field phys(effect.StageOf<fx::Physics>().PhysField());
    EXPECT_EQ(phys.MaxAbs(0), 0.0f);
    EXPECT_EQ(phys.MaxAbs(1), 0.0f);
}

// The tests below do not depend on the grid's aspect: a wide viewport makes
// a short grid, and a fast test.
TEST_F(AnalysisTest, InertiaZeroLeavesTheSpringAtRest) {
    Probe& effect = Start(480, 90, 160, 90);
    effect.Set("Inertia", 0.0f);
    float u = 0.3f;
    for (int frame = 0; frame < 30; ++frame) {
        u += frame < 15 ? 0.01f : -0.01f;
        Frame(Disc(u, 0.5f, 0.15f), frame / 60.0);
    }
    const Field phys(effect.StageOf<fx::Physics>().PhysField());
    EXPECT_GT(phys.MaxAbs(0), 0.05f) << "the body does move";
    EXPECT_EQ(phys.MaxAbs(2), 0.0f);
    EXPECT_EQ(phys.MaxAbs(3), 0.0f);
}

TEST_F(AnalysisTest, DisplacementScalesWithInertiaUpToTwo) {
    // The same start of a move at 1 and at 2: the body's velocity does
    // not depend on "Inertia", and the spring is driven in proportion to it,
    // so below the displacement's bound every texel's displacement scales
    // with the setting (exactly, but for half-float rounding near zero), up
    // to the top of its range.
    const auto run = [this](float inertia) {
        Probe& effect = Start(480, 90, 160, 90);
        effect.Set("Inertia", inertia);
        for (int frame = 0; frame < 12; ++frame)
            Frame(Disc(0.3f + 0.002f * frame, 0.5f, 0.15f), frame / 60.0);
        std::vector<float> displacement;
        const Field phys(effect.StageOf<fx::Physics>().PhysField());
        for (int y = 0; y < phys.Height(); ++y)
            for (int x = 0; x < phys.Width(); ++x) {
                displacement.push_back(phys.At(x, y).b);
                displacement.push_back(phys.At(x, y).a);
            }
        TearDown();
        return displacement;
    };
    const std::vector<float> one = run(1.0f);
    const float largest = *std::max_element(one.begin(), one.end(), [](float a, float b) { return std::fabs(a) < std::fabs(b); });
    ASSERT_GT(std::fabs(largest), 0.01f) << "the spring swings";
    ASSERT_LT(std::fabs(largest), 0.03f) << "at 2 it stays clear of the bound";
    const std::vector<float> two = run(2.0f);
    size_t wrong = 0;
    float worst = 0.0f;
    for (size_t i = 0; i < one.size(); ++i) {
        const float error = std::fabs(two[i] - 2.0f * one[i]);
        worst = std::max(worst, error);
        wrong += error > 1e-4f + std::fabs(two[i]) * 2e-3f;
    }
    EXPECT_EQ(wrong, 0u) << "worst difference " << worst;
}

TEST_F(AnalysisTest, DisplacementNeverExceedsItsBound) {
    Probe& effect = Start(480, 90, 160, 90);
    effect.Set("Inertia", 2.0f);
    float worst = 0.0f;
    for (int frame = 0; frame < 40; ++frame) {
        // The body jumps back and forth as violently as a picture can.
        const float u = frame % 2 ? 0.25f : 0.75f;
        Frame(Disc(u, frame % 3 ? 0.3f : 0.7f, 0.2f), frame / 60.0);
        const Field phys(effect.StageOf<fx::Physics>().PhysField());
        ASSERT_TRUE(phys.AllFinite());
        worst = std::max({worst, phys.MaxAbs(2), phys.MaxAbs(3)});
    }
    EXPECT_LE(worst, 0.08f + 1e-4f);
}

// Host clocks that give the analysis no usable interval.
const struct OddClock {
    const char* label;
    double (*time)(int frame);
} kOddClocks[] = {
    {"stands still", [](int) { return 5.0; }},
    {"jumps ahead", [](int i) { return i * 10.0; }},
    {"goes back", [](int i) { return 100.0 - i * 0.5; }},
};

// The physics step's interval, as each step returns it, follows the host
// clock within 1/240..1/15 s, and takes the nominal 1/60 where the clock
// gives none (first frame, time standing still or running back) -- unlike
// the state memory, whose still clock is its shortest step and whose long
// pause is a restart.
TEST(PhysicsStep, FollowsTheHostClockWithItsOwnRules) {
    testsupport::Context();
    gpu::ScreenQuad quad;
    ASSERT_TRUE(quad.Initialise());
    const fx::FXConfig config;
    const fx::FieldGrid grid{64, 16};
    RenderTarget mask;  // no body anywhere: the interval does not depend on it
    ASSERT_TRUE(mask.Create(grid.width, grid.height, GL_RGBA16F));
    mask.Clear();
    // A physics stage whose clock starts afresh.
    auto fresh = [&] {
        auto physics = std::make_unique<fx::Physics>(quad, config);
        EXPECT_TRUE(physics->Compile());
        EXPECT_TRUE(physics->MakeFieldTargets(grid));
        return physics;
    };

    const struct {
        const char* what;
        double step;
        float fieldDt;
    } cases[] = {
        {"the first frame", 0.0, 1.0f / 60.0f},
        {"30 fps", 1.0 / 30.0, 1.0f / 30.0f},
        {"time standing still", 0.0, 1.0f / 60.0f},
        {"a millisecond", 0.001, 1.0f / 240.0f},
        {"time running back", -0.5, 1.0f / 60.0f},
        {"a one-second jump", 1.0, 1.0f / 15.0f},
        {"50 fps again", 0.02, 1.0f / 50.0f},
    };
    std::unique_ptr<fx::Physics> physics = fresh();
    double t = 10.0;
    for (const auto& c : cases) {
        t += c.step;
        EXPECT_NEAR(physics->Step(mask.Texture(), t, 1.0f).dt, c.fieldDt, 1e-6f) << c.what;
    }
    physics->Release();

    for (const OddClock& clock : kOddClocks) {
        physics = fresh();
        for (int i = 0; i < 8; ++i) {
            const float dt = physics->Step(mask.Texture(), clock.time(i), 1.0f).dt;
            EXPECT_GE(dt, 1.0f / 240.0f) << "clock " << clock.label << ", step " << i;
            EXPECT_LE(dt, 1.0f / 15.0f) << "clock " << clock.label << ", step " << i;
        }
        physics->Release();
    }
    mask.Release();
    quad.Release();
    glBindVertexArray(0);
    glUseProgram(0);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(AnalysisTest, DegeneratePicturesAndClocksKeepEveryFieldFinite) {
    const struct {
        const char* label;
        Picture picture;
    } pictures[] = {
        {"all black", [](float, float) { return Flat(0, 0, 0, 1); }},
        {"all transparent", [](float, float) { return RGBA{0, 0, 0, 0}; }},
        {"constant grey", [](float, float) { return Flat(0.5f, 0.5f, 0.5f, 1); }},
        {"one-pixel impulse",
         [](float u, float v) {
             return static_cast<int>(u * 64) == 20 && static_cast<int>(v * 36) == 10 ? Flat(1, 1, 1, 1)
                                                                                    : RGBA{0, 0, 0, 0};
         }},
    };
    for (const auto& p : pictures)
        for (const OddClock& c : kOddClocks) {
            Probe& effect = Start(480, 16, 64, 36);
            effect.Set("Motion_Mode", 1.0f);
            for (int i = 0; i < 8; ++i) {
                // Every third frame flashes white for one frame.
                if (i % 3 == 2)
                    Frame([](float, float) { return Flat(1, 1, 1, 1); }, c.time(i));
                else
                    Frame(p.picture, c.time(i));
            }
            for (const RenderTarget* t : FieldGridTargets(effect))
                EXPECT_TRUE(Field(*t).AllFinite()) << p.label << ", clock " << c.label;
            TearDown();
        }
}

TEST_F(AnalysisTest, TheInertiaFieldServesEveryOutputSize) {
    // The viewport may be larger than the framebuffer: the analysis follows
    // the viewport, while drawing stays cheap. Small and big outputs alike
    // read the displacement low-passed once per frame.
    const struct {
        int w, h;
    } cases[] = {{320, 180}, {1920, 1080}, {3840, 2160}};
    for (const auto& c : cases) {
        Probe& effect = Start(c.w, c.h, 32, 18);
        effect.Set("Render_Scale", 1.0f);
        target_->Bind();
        glViewport(0, 0, c.w, c.h);
        std::vector<float> pixels(32 * 18 * 4, 0.5f);
        input_ = harness::Texture::FromFloats(32, 18, pixels.data(), harness::PixelFormat::kRGBA32F);
        ASSERT_EQ(effect.ProcessOpenGL(harness::EffectFrameOf(input_, 0)), ffgl::kSuccess);
        const GLuint program = effect.GetMainProgram().Name();
        const GLint location = glGetUniformLocation(program, "inertiaField");
        ASSERT_GE(location, 0) << c.w << "x" << c.h << ": the wrapper reads the inertia field";
        GLint unit = -1;
        glGetUniformiv(program, location, &unit);
        EXPECT_EQ(unit, fx::kUnitInertiaField);
        EXPECT_TRUE(Field(effect.StageOf<fx::Physics>().InertiaField()).AllFinite());
        TearDown();
    }
}

}  // namespace
