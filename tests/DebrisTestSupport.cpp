/*
 * Moves debris state between the GPU and plain structs, and builds the inputs that drive the
 * debris stage without the rest of an effect. Fields and pictures are computed on the CPU from
 * formulas over uv; Frame uploads the picture, copies it into the target the stage hands out, and
 * runs the stage with the fields. ReadState and WriteState use the same stage targets, so a test
 * can plant a state, run frames and read the result. All of it needs a current GL context, which
 * SetUp obtains first.
 */
#include "DebrisTestSupport.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "GLTestSupport.h"
#include "gpu/HostState.h"

namespace debristest {

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Floor rather than truncation keeps negative input in range: -0.25 gives 0.75.
float Fract(float v) { return v - std::floor(v); }

// A field texture from a function of uv.
harness::Texture FieldTexture(int w, int h, const std::function<std::array<float, 4>(float, float)>& f) {
    std::vector<float> texels(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Samples at texel centres: with w = 8, u runs from 0.0625 to 0.9375.
            const auto v = f((x + 0.5f) / w, (y + 0.5f) / h);
            std::copy(v.begin(), v.end(), &texels[(static_cast<size_t>(y) * w + x) * 4]);
        }
    return harness::Texture::FromFloats(w, h, texels.data(), harness::PixelFormat::kRGBA32F);
}

}  // namespace

State ReadState(const Debris& debris) {
    State state(Debris::kPieces);
    std::vector<float> texels(Debris::kPieces * 4);
    for (int s = 0; s < Debris::kStages; ++s) {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, debris.State(s).Framebuffer());
        glReadPixels(0, 0, Debris::kPieces, 1, GL_RGBA, GL_FLOAT, texels.data());
        // Stage(s) points 4 * s floats past x, so this relies on Piece staying sixteen consecutive
        // floats in stage order.
        for (int i = 0; i < Debris::kPieces; ++i) std::copy_n(&texels[i * 4], 4, state[i].Stage(s));
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    return state;
}

void WriteState(const Debris& debris, const State& state) {
    std::vector<float> texels(Debris::kPieces * 4);
    for (int s = 0; s < Debris::kStages; ++s) {
        for (int i = 0; i < Debris::kPieces; ++i) std::copy_n(state[i].Stage(s), 4, &texels[i * 4]);
        glBindTexture(GL_TEXTURE_2D, debris.State(s).Texture());
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, Debris::kPieces, 1, GL_RGBA, GL_FLOAT, texels.data());
    }
    glBindTexture(GL_TEXTURE_2D, 0);
}

int Living(const State& state) {
    // A NaN life fails the comparison, so such a piece is not counted.
    return static_cast<int>(std::count_if(state.begin(), state.end(), [](const Piece& p) { return p.life > 0; }));
}

std::vector<uint8_t> ReadAtlas(const Debris& debris) {
    std::vector<uint8_t> atlas(Debris::kAtlasWidth * Debris::kAtlasHeight * 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, debris.Atlas().Framebuffer());
    glReadPixels(0, 0, Debris::kAtlasWidth, Debris::kAtlasHeight, GL_RGBA, GL_UNSIGNED_BYTE, atlas.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    return atlas;
}

float H21(float a, float b) {
    float qx = Fract(a * 123.34f), qy = Fract(b * 456.21f);
    const float d = qx * (qx + 45.32f) + qy * (qy + 45.32f);
    qx += d;
    qy += d;
    return Fract(qx * qy);
}

// The edges may be given in falling order, which turns the ramp round: Smooth(0.02, -0.02, 0.01)
// has t = 0.25 and returns 0.15625. Equal edges would divide by zero.
float Smooth(float e0, float e1, float v) {
    const float t = std::clamp((v - e0) / (e1 - e0), 0.0f, 1.0f);
    return t * t * (3 - 2 * t);
}

State Crowd(int seed) {
    State state(Debris::kPieces);
    for (int i = 0; i < Debris::kPieces; ++i) {
        // Both hash inputs depend on k, so each field gets its own draw, and the same seed
        // rebuilds the same crowd.
        auto r = [&](float k) { return H21(float(i) + 0.1f * k, float(seed) + k); };
        Piece& p = state[i];
        // Positions run a little past the 0 to 1 frame: x from -0.1 to 1.1, y from -0.02 to 1.08.
        p.x = r(1) * 1.2f - 0.1f, p.y = r(2) * 1.1f - 0.02f;
        p.vx = (r(3) - 0.5f) * 6.0f, p.vy = (r(4) - 0.5f) * 6.0f;
        // Roughly 15% of the pieces start with zero life, which Living does not count.
        p.life = r(5) < 0.15f ? 0.0f : r(6);
        p.gravity = 0.0f, p.angle = r(7) * 6.0f, p.spin = 1.0f;
        // Squaring the draw favours small pieces: 0.5 gives 0.03, not 0.06.
        p.size = r(8) * r(8) * 0.12f, p.phase = r(9) * 97.0f, p.scale = 1.0f;
        p.z = r(10) * 4.1f - 1.1f, p.tilt = r(11) * 6.3f;
    }
    // The special cases are set after the loop, which would otherwise overwrite them.
    state[7].vx = 400.0f;  // far faster than anything real
    state[8].tilt = kNaN;  // corrupted
    state[11].x = kNaN;
    state[12].vy = std::numeric_limits<float>::infinity();
    state[9].size = 0.0f;  // never given a size
    state[10].z = -1.1f;   // as near as it gets
    return state;
}

void DebrisStageTest::SetUp() {
    testsupport::Context();
    // If this fails, SetUp returns early but TearDown still runs; readFbo_ is then 0, which
    // glDeleteFramebuffers ignores.
    ASSERT_TRUE(quad_.Initialise());
    UseSize(kW, kH);
    readFbo_ = 0;
    glGenFramebuffers(1, &readFbo_);
}

void DebrisStageTest::TearDown() {
    // The stages were built on quad_, so they go before it.
    for (auto& d : debris_) d->Release();
    debris_.clear();
    quad_.Release();
    glDeleteFramebuffers(1, &readFbo_);
    host_.reset();
}

// Pictures passed to Frame afterwards must have this size.
void DebrisStageTest::UseSize(int w, int h) {
    w_ = w, h_ = h;
    host_ = std::make_unique<harness::HostFramebuffer>(w, h);
}

Debris& DebrisStageTest::Make(std::vector<Debris::ProgramSource> sources) {
    debris_.push_back(std::make_unique<Debris>(quad_, std::move(sources)));
    // The vector holds pointers, so the reference survives later Make calls and lasts until
    // TearDown.
    return *debris_.back();
}

Fields DebrisStageTest::Empty() {
    auto zero = [](float, float) { return std::array<float, 4>{0, 0, 0, 0}; };
    return {FieldTexture(8, 6, zero), FieldTexture(8, 6, zero), FieldTexture(8, 6, zero)};
}

Fields DebrisStageTest::Body(float vx, float vy) {
    auto mask = [](float u, float v) {
        // Signed distance to the outline, negative inside. Scaling u by the aspect makes the body
        // round on screen: it reaches 0.1875 either side of the centre in u.
        const float d = std::hypot((u - 0.5f) * kAspect, v - 0.5f) - 0.25f;
        return std::array<float, 4>{d < 0 ? 1.0f : 0.0f, Smooth(0.02f, -0.02f, d),
                                    Smooth(0.12f, -0.12f, d), 0.5f};
    };
    return {FieldTexture(96, 72, mask),
            FieldTexture(8, 6, [](float, float) { return std::array<float, 4>{1, 1, 1, 1}; }),
            FieldTexture(8, 6, [=](float, float) { return std::array<float, 4>{vx, vy, 0, 0}; })};
}

Fields DebrisStageTest::EdgeEverywhere() {
    return {FieldTexture(8, 6, [](float, float) { return std::array<float, 4>{1, 0.5f, 0.5f, 0.5f}; }),
            FieldTexture(8, 6, [](float, float) { return std::array<float, 4>{1, 1, 1, 1}; }),
            FieldTexture(8, 6, [](float, float) { return std::array<float, 4>{0.5f, 0, 0, 0}; })};
}

std::vector<uint8_t> DebrisStageTest::Picture(const std::function<float(float, float)>& alpha, int seed, int w,
                                              int h) {
    std::vector<uint8_t> px(w * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float u = (x + 0.5f) / w, v = (y + 0.5f) / h;
            // The seed shifts the noise sideways: seed 2 at column x repeats seed 1 at column x +
            // 7.
            const float noise = H21(float(x + 7 * seed), float(y) + 0.37f) - 0.5f;
            const float a = std::clamp(alpha(u, v) + 0.04f * noise, 0.0f, 1.0f);
            const float luma = 0.45f + 0.25f * std::sin(u * 19.0f) * std::cos(v * 13.0f) + 0.1f * noise;
            const float rgb[3] = {luma * 1.1f, luma * 0.9f, luma * 0.7f};
            uint8_t* p = &px[(y * w + x) * 4];
            // Premultiplied: a straight value of 0.495 at alpha 0.5 is stored as 63.
            for (int c = 0; c < 3; ++c) p[c] = uint8_t(std::lround(std::clamp(rgb[c], 0.0f, 1.0f) * a * 255));
            p[3] = uint8_t(std::lround(a * 255));
        }
    return px;
}

std::vector<uint8_t> DebrisStageTest::BodyPicture(float alphaInside, int seed, int w, int h) {
    return Picture(
        [=](float u, float v) {
            // The same distance as in Body, so the alpha edge falls on the mask's outline.
            const float d = std::hypot((u - 0.5f) * kAspect, v - 0.5f) - 0.25f;
            return alphaInside * Smooth(0.02f, -0.02f, d);
        },
        seed, w, h);
}

bool DebrisStageTest::Frame(Debris& debris, const Fields& fields, const std::vector<uint8_t>& picture, int row,
                            float amount, float ground, float collide, float inertia) {
    const harness::Texture source = harness::Texture::FromRGBA8(w_, h_, picture.data());
    host_->Clear(0, 0, 0, 0);
    gpu::HostStateGuard guard;
    const gpu::RenderTarget* target = debris.Setup(w_, h_);
    // Without a target nothing is run, and the caller sees false.
    if (!target) return false;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, readFbo_);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, source.Handle(), 0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, target->Framebuffer());
    glBlitFramebuffer(0, 0, w_, h_, 0, 0, w_, h_, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    fx::FrameAnalysis frame;
    frame.fieldDt = kDt;
    frame.maskField = fields.mask.Handle();
    frame.motionField = fields.motion.Handle();
    frame.physField = fields.phys.Handle();
    fx::FrameSettings settings;
    settings.debris = amount;
    // Material numbers start two above the rows: kFragment (0) becomes 2, kDigital (9) becomes 11.
    settings.material = float(row + 2);
    settings.inertia = inertia;
    settings.collide = collide;
    settings.ground = ground;
    debris.Run(frame, settings, 0, guard);
    // A GL error fails the test here, yet Frame still returns true.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    return true;
}

}  // namespace debristest
