// Debris: the state update against a CPU reference of one step, births over
// materials and bodies, the atlas squares, the composite's layers and clamp,
// the composite of every material against its frozen plain form, the
// per-tile piece lists against the plain loop, failures, and the route
// through the frame.
// Stage tests drive the debris stage directly with fields the test makes;
// route tests drive the whole effect on moving footage.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <cmath>
#include <functional>
#include <limits>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "GLTestSupport.h"
#include "effects/IMAG_Ghostweave.h"
#include "framework/FXBase.h"
#include "framework/debris/Debris.h"
#include "framework/shaders/ShaderTexts.h"
#include "gpu/HostState.h"
#include "gpu/Limits.h"
#include "harness/EffectFrame.h"
#include "harness/HostFramebuffer.h"
#include "harness/Texture.h"

namespace {

using fx::Debris;
using fx::DebrisMaterial;
using fx::kDebrisMaterials;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Rows of the material table.
enum Row { kFragment, kSolid, kLeaf, kWater, kViscous, kGasFire, kLight, kSparks, kSand, kDigital };

// The four state texels of one piece.
struct Piece {
    // The sixteen floats follow one another in the channel order of the state texels, four to a
    // stage. Reordering, inserting or retyping a field silently shifts what ReadState and
    // WriteState exchange with the textures.
    float x = 0, y = 0, vx = 0, vy = 0;              // stage 0
    float life = 0, gravity = 0, angle = 0, spin = 0; // stage 1
    float size = 0, phase = 0, spawned = 0, scale = 0; // stage 2
    float z = 0, vz = 0, tilt = 0, tiltSpeed = 0;    // stage 3

    // Steps from x through the whole struct as if it were one float array: stage 2 begins 8 floats
    // in, at size. This holds only while Piece has nothing but floats and so no padding.
    float* Stage(int s) { return &x + 4 * s; }
    const float* Stage(int s) const { return &x + 4 * s; }
};
using State = std::vector<Piece>;

// Reads each stage back as one row of float texels, where column i is piece i, and spreads the
// four channels into the matching part of the struct. The stage's targets must exist, so tests run
// a frame first. Framebuffer 0 is left bound for reading.
State ReadState(const Debris& debris) {
    State state(Debris::kPieces);
    std::vector<float> texels(Debris::kPieces * 4);
    for (int s = 0; s < Debris::kStages; ++s) {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, debris.State(s).Framebuffer());
        glReadPixels(0, 0, Debris::kPieces, 1, GL_RGBA, GL_FLOAT, texels.data());
        for (int i = 0; i < Debris::kPieces; ++i) std::copy_n(&texels[i * 4], 4, state[i].Stage(s));
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    return state;
}

// Replaces the current state, as if the last frame had left it.
void WriteState(const Debris& debris, const State& state) {
    // The inverse of ReadState: uploads straight into the textures that the next step will read.
    // It overwrites whole rows, so pieces left at their defaults become dead slots. The textures
    // must already have been made by an earlier frame.
    std::vector<float> texels(Debris::kPieces * 4);
    for (int s = 0; s < Debris::kStages; ++s) {
        for (int i = 0; i < Debris::kPieces; ++i) std::copy_n(state[i].Stage(s), 4, &texels[i * 4]);
        glBindTexture(GL_TEXTURE_2D, debris.State(s).Texture());
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, Debris::kPieces, 1, GL_RGBA, GL_FLOAT, texels.data());
    }
    glBindTexture(GL_TEXTURE_2D, 0);
}

// A piece lives while life is above zero. A life that is not a number fails the comparison and
// counts as dead.
int Living(const State& state) {
    return static_cast<int>(std::count_if(state.begin(), state.end(), [](const Piece& p) { return p.life > 0; }));
}

// The debris hash in float32, as the shaders compute it.
float Fract(float v) { return v - std::floor(v); }
// Kept in float and in this order of operations, because the fractions of such large products
// change with the precision. Both coordinates get the same d, computed before either is changed.
// H21(0, 0) is exactly 0.
float H21(float a, float b) {
    float qx = Fract(a * 123.34f), qy = Fract(b * 456.21f);
    const float d = qx * (qx + 45.32f) + qy * (qy + 45.32f);
    qx += d;
    qy += d;
    return Fract(qx * qy);
}
// The remainder keeps the seed small enough for float fractions to stay useful: it runs from 1 up
// to about 6164 and then repeats. Frame 1 gives 1.61803 and frame 2 gives 2.23606.
float SeedOfFrame(int64_t frame) { return static_cast<float>(frame % 9973) * 0.61803f + 1.0f; }

// What one frame's step does to a living piece away from any body (the mask
// is empty where these pieces fly), written from the design.
Piece StepAwayFromBodies(Piece p, int index, const DebrisMaterial& m, float dt, float aspect,
                         float seed, float ground, float collide) {
    // The product switches off both the floor and the side walls when either the setting or the
    // material's own value is 0.
    const double mCollide = collide * m.mCollide;
    // A lifetime scale up to 0.1 is read as not set and replaced by 1, so a zeroed state never
    // divides the lifetime by 0.
    const double L = p.scale > 0.1f ? p.scale : 1.0;
    const double sizeMid = (m.mSizeMin + m.mSizeMax) / 2.0;
    // Bigger pieces keep their speed longer: the drag time grows with size relative to the middle
    // of the material's range, held between 0.35 and 2.8 times. The 1e-4 keeps the division
    // defined for a material without a size range.
    const double tau = m.mTau * std::clamp(p.size / std::max(sizeMid, 1e-4), 0.35, 2.8);
    // The share of velocity left after dt under linear drag. Using the exact exponential keeps a
    // long step stable, where a plain Euler step could overshoot.
    const double k = std::exp(-dt / tau);
    // The vertical speed at which drag balances gravity. Positive gravity falls, so the sign is
    // negative; a gravity of 4.9 with a drag time of 0.5 s would settle at -2.45.
    const double gy = -p.gravity * tau;
    const double wx = p.vx, wy = p.vy;
    double vx = wx * k, vy = gy + (wy - gy) * k;
    // The random kick grows with the square root of dt, so its spread over a second does not
    // depend on the frame rate. Dividing by aspect turns frame heights into frame widths, the unit
    // of x. The two hash calls take different arguments so that the axes are independent.
    vx += (H21(float(index), seed) - 0.5) * m.mTurb / aspect * std::sqrt(dt) * 4.0;
    vy += (H21(seed, float(index) + 5.0f) - 0.5) * m.mTurb * std::sqrt(dt) * 4.0;
    // The position integrates the velocity from before the step under drag. The turbulence added
    // above therefore moves the piece only from the next step on.
    double x = p.x + wx * tau * (1 - k);
    double y = p.y + gy * dt + (wy - gy) * tau * (1 - k);
    double spin = p.spin, tilt = p.tilt, tiltSpeed = p.tiltSpeed;
    // Only pieces that really fall meet the floor. Rising or nearly weightless ones, with gravity
    // up to 0.05, pass through it.
    if (ground > 0.5 && mCollide > 0 && p.gravity > 0.05) {
        // The floor lies at 0.03 and the piece rests on it with half its size, so a size of 0.02
        // stops at y = 0.04.
        const double fy = 0.03 + p.size * 0.5;
        if (y < fy) {
            y = fy;
            // A piece already moving up is lifted to the floor but not bounced; otherwise its
            // velocity would be turned back downwards.
            if (vy < 0) {
                vy = -vy * m.mRest;
                // Small rebounds are cut to zero, or a resting piece would keep hopping on the
                // speed gravity gives it in each step.
                if (vy < 0.06) vy = 0;
                vx *= 1 - m.mFric * 0.7;
                spin *= 0.4;
                tiltSpeed *= 0.3;
            }
            // Friction for lying on the floor, applied on top of the loss at the bounce and also
            // in steps without a bounce.
            vx *= std::exp(-dt * 6 * m.mFric);
            // Moves the tilt a quarter of the way to the nearest multiple of pi, so a piece on the
            // floor gradually lies flat. A tilt of 0.5 goes to 0.375.
            tilt += (std::floor(tilt / 3.14159 + 0.5) * 3.14159 - tilt) * 0.25;
        }
    }
    // The velocity test matters: a piece beyond the wall that is already coming back must not be
    // turned round again.
    if (mCollide > 0) {
        if (x < 0 && vx < 0) x = 0, vx = -vx * m.mRest;
        if (x > 1 && vx > 0) x = 1, vx = -vx * m.mRest;
    }
    // Depth is stepped in another order than x and y: the speed decays first and the new speed
    // moves the piece. Swapping these two lines would break the match with the shader.
    p.vz = static_cast<float>(p.vz * k);
    p.z = static_cast<float>(std::clamp(p.z + p.vz * double(dt), -1.1, 3.0));
    // Uses the spin after any damping by the floor but before its own decay on the next line. Tilt
    // below follows the same order.
    p.angle = static_cast<float>(p.angle + spin * dt);
    p.spin = static_cast<float>(spin * std::exp(-dt / 1.5));
    p.tilt = static_cast<float>(tilt + tiltSpeed * dt);
    p.tiltSpeed = static_cast<float>(tiltSpeed * std::exp(-dt / 2.0));
    // Life is a fraction that runs from 1 to 0 over the material's lifetime times the piece's
    // scale. With a lifetime of 2.2 s and scale 1, a step of 1/30 s takes off about 0.015.
    double life = p.life - dt / (m.mLife * L);
    // Checked after floor and walls, so only pieces that neither of them stopped can leave. The
    // upper bound is further out than the others, at 1.35.
    if (x < -0.2 || x > 1.2 || y < -0.2 || y > 1.35) life = 0;
    p.x = float(x), p.y = float(y), p.vx = float(vx), p.vy = float(vy);
    p.life = float(std::max(life, 0.0));
    // The flag marks the birth frame alone; any later step clears it. The birth tests rely on this
    // to count a piece once.
    p.spawned = 0;
    p.scale = float(L);
    return p;
}

// A field texture from a function of uv.
harness::Texture FieldTexture(int w, int h, const std::function<std::array<float, 4>(float, float)>& f) {
    std::vector<float> texels(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Samples at texel centres, so texel (x, y) holds the value the function has where
            // nearest filtering would read it. Row 0 is the bottom of the frame, with v near 0.
            const auto v = f((x + 0.5f) / w, (y + 0.5f) / h);
            std::copy(v.begin(), v.end(), &texels[(static_cast<size_t>(y) * w + x) * 4]);
        }
    return harness::Texture::FromFloats(w, h, texels.data(), harness::PixelFormat::kRGBA32F);
}

// The analysis fields a debris frame reads.
struct Fields {
    // Frame passes these textures on as bare handles, so the struct must outlive the call. A
    // temporary in the argument list is enough, since it lives to the end of the full expression.
    harness::Texture mask, motion, phys;
};

// A smoothstep that also accepts descending edges, which GLSL leaves undefined. Smooth(0.02,
// -0.02, d) gives 1 for d at or below -0.02, 0.5 at 0 and 0 from 0.02 up. Equal edges would divide
// by zero.
float Smooth(float e0, float e1, float v) {
    const float t = std::clamp((v - e0) / (e1 - e0), 0.0f, 1.0f);
    return t * t * (3 - 2 * t);
}

// Runs a debris stage without the effect around it. A test makes a stage with Make, runs one Frame
// so that its targets exist, may replace the pieces with WriteState, runs Frame again, and then
// checks the state or the pixels in host_. The quad and the host framebuffer are shared by the
// stages of one test.
class DebrisStageTest : public testing::Test {
protected:
    static constexpr int kW = 64;
    static constexpr int kH = 48;
    static constexpr float kAspect = float(kW) / float(kH);
    // The reference step and the plain composite take this same value, so Frame must hand it to
    // the stage unchanged.
    static constexpr float kDt = 1.0f / 30.0f;

    void SetUp() override {
        // The context comes first, since everything after it calls OpenGL.
        testsupport::Context();
        ASSERT_TRUE(quad_.Initialise());
        UseSize(kW, kH);
        readFbo_ = 0;
        glGenFramebuffers(1, &readFbo_);
    }
    void TearDown() override {
        // Stages go before the quad they were built on. Some tests have already released theirs,
        // so Release must bear being called a second time.
        for (auto& d : debris_) d->Release();
        debris_.clear();
        quad_.Release();
        glDeleteFramebuffers(1, &readFbo_);
        host_.reset();
    }

    // The frame's size; the aspect stays kAspect's.
    void UseSize(int w, int h) {
        w_ = w, h_ = h;
        // Replaces the previous framebuffer, so pixels wanted from the old size must be read
        // before this call.
        host_ = std::make_unique<harness::HostFramebuffer>(w, h);
    }

    Debris& Make(std::vector<Debris::ProgramSource> sources = Debris::ProgramSources()) {
        // Each stage sits behind its own pointer, so references returned earlier stay valid when
        // the vector grows. They end at pop_back or clear.
        debris_.push_back(std::make_unique<Debris>(quad_, std::move(sources)));
        return *debris_.back();
    }

    // No body anywhere: nothing to collide with and nowhere to be born.
    static Fields Empty() {
        auto zero = [](float, float) { return std::array<float, 4>{0, 0, 0, 0}; };
        return {FieldTexture(8, 6, zero), FieldTexture(8, 6, zero), FieldTexture(8, 6, zero)};
    }

    // A round body at the centre, radius 0.25 frame heights: crisp mask
    // inside, a wide mask that is 0.5 on the outline and rises inwards,
    // body velocity `v` everywhere, motion everywhere.
    static Fields Body(float vx, float vy) {
        // Distances are in frame heights, with u stretched by the aspect, so the outline is a true
        // circle. The narrow ramp spans 0.02 to either side of it and the wide one 0.12, about 17
        // of the 72 texel rows in total, which gives the collision a smooth slope to take a normal
        // from.
        auto mask = [](float u, float v) {
            const float d = std::hypot((u - 0.5f) * kAspect, v - 0.5f) - 0.25f;
            return std::array<float, 4>{d < 0 ? 1.0f : 0.0f, Smooth(0.02f, -0.02f, d),
                                        Smooth(0.12f, -0.12f, d), 0.5f};
        };
        return {FieldTexture(96, 72, mask),
                FieldTexture(8, 6, [](float, float) { return std::array<float, 4>{1, 1, 1, 1}; }),
                FieldTexture(8, 6, [=](float, float) { return std::array<float, 4>{vx, vy, 0, 0}; })};
    }

    // A body filling the frame whose outline is everywhere: every candidate
    // point is on an edge, in motion, over picture.
    static Fields EdgeEverywhere() {
        // Constant fields take position out of the question: the two ramps have the value that
        // Body gives its outline, at whatever point a candidate lands.
        return {FieldTexture(8, 6, [](float, float) { return std::array<float, 4>{1, 0.5f, 0.5f, 0.5f}; }),
                FieldTexture(8, 6, [](float, float) { return std::array<float, 4>{1, 1, 1, 1}; }),
                FieldTexture(8, 6, [](float, float) { return std::array<float, 4>{0.5f, 0, 0, 0}; })};
    }

    // A picture with a luma texture and per-pixel noise: `alpha(u, v)` gives
    // the key; colour is straight then premultiplied.
    static std::vector<uint8_t> Picture(const std::function<float(float, float)>& alpha, int seed = 1,
                                        int w = kW, int h = kH) {
        std::vector<uint8_t> px(w * h * 4);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const float u = (x + 0.5f) / w, v = (y + 0.5f) / h;
                // The seed shifts the noise pattern sideways by 7 pixels each, so seed 2 at column
                // 0 equals seed 1 at column 7. Pictures with different seeds therefore differ at
                // the same pixel.
                const float noise = H21(float(x + 7 * seed), float(y) + 0.37f) - 0.5f;
                // The noise moves alpha by at most 0.02 before clamping. An alpha of 0 can thus
                // still store up to 5 of 255, and an alpha of 1 stays at 250 or above, so tests
                // need a margin around both.
                const float a = std::clamp(alpha(u, v) + 0.04f * noise, 0.0f, 1.0f);
                const float luma = 0.45f + 0.25f * std::sin(u * 19.0f) * std::cos(v * 13.0f) + 0.1f * noise;
                const float rgb[3] = {luma * 1.1f, luma * 0.9f, luma * 0.7f};
                uint8_t* p = &px[(y * w + x) * 4];
                // Multiplies by the unrounded alpha and rounds once. With the colour clamped to 1,
                // no channel can end up above the stored alpha, so the picture is valid
                // premultiplied colour.
                for (int c = 0; c < 3; ++c) p[c] = uint8_t(std::lround(std::clamp(rgb[c], 0.0f, 1.0f) * a * 255));
                p[3] = uint8_t(std::lround(a * 255));
            }
        return px;
    }
    static std::vector<uint8_t> BodyPicture(float alphaInside, int seed = 1, int w = kW, int h = kH) {
        return Picture(
            [=](float u, float v) {
                // The same circle as in Body, so the key and the mask agree about where the body
                // is. It uses kAspect, so sizes other than 4:3 would make it an ellipse.
                const float d = std::hypot((u - 0.5f) * kAspect, v - 0.5f) - 0.25f;
                return alphaInside * Smooth(0.02f, -0.02f, d);
            },
            seed, w, h);
    }

    // One debris frame: `picture` stands for the main pass's output.
    bool Frame(Debris& debris, const Fields& fields, const std::vector<uint8_t>& picture, int row,
               float amount = 1.0f, float ground = 1.0f, float collide = 1.0f, float inertia = 1.0f) {
        // Runs a frame in the order the stage needs: Setup supplies the target, the picture is
        // copied into it, and Run then steps the pieces and composites. A null target returns
        // false before Run, so the state is not stepped.
        const harness::Texture source = harness::Texture::FromRGBA8(w_, h_, picture.data());
        host_->Clear(0, 0, 0, 0);
        // Made before Setup and kept to the end, because Run needs it. It also ends on the early
        // return below.
        gpu::HostStateGuard guard;
        const gpu::RenderTarget* target = debris.Setup(w_, h_);
        if (!target) return false;
        // Source and target have the same size and the filter is nearest, so the copy is exact.
        // Any difference that a test finds in the output then comes from the stage.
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
        // Option 0 is no material and 1 is Auto, so table row 0 is option 2. Solid, row 1, is
        // passed as 3.
        settings.material = float(row + 2);
        settings.inertia = inertia;
        settings.collide = collide;
        settings.ground = ground;
        debris.Run(frame, settings, 0, guard);
        // Checked in every frame that runs, so an error raised by a test's own uploads since the
        // last check shows up here as well.
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        return true;
    }

    gpu::ScreenQuad quad_;
    std::unique_ptr<harness::HostFramebuffer> host_;
    std::vector<std::unique_ptr<Debris>> debris_;
    GLuint readFbo_ = 0;
    int w_ = kW, h_ = kH;
};

// A living piece in mid-air, at rest in depth.
Piece Flying(float x, float y, float vx, float vy, float size, float gravity) {
    Piece p;
    p.x = x, p.y = y, p.vx = vx, p.vy = vy;
    // Nonzero spin, depth speed and tilt speed make the step change those channels too. With
    // zeros, a missing decay or integration would go unnoticed.
    p.life = 0.8f, p.gravity = gravity, p.angle = 0.3f, p.spin = 2.0f;
    p.size = size, p.phase = 12.0f, p.scale = 1.2f;
    p.z = 0.1f, p.vz = 0.4f, p.tilt = 0.5f, p.tiltSpeed = 1.0f;
    return p;
}

TEST_F(DebrisStageTest, OneStepMatchesTheReferenceForHandMadePieces) {
    struct Case {
        const char* label;
        int row;
        Piece piece;
        // Checks that do not go through the reference, so an error shared by the reference and the
        // shader still fails where the result is known outright.
        std::function<void(const Piece&)> also = nullptr;
        float ground = 1.0f, collide = 1.0f;
    };
    auto withScale = [](Piece p, float s) { p.scale = s; return p; };
    // Start values sit just before the event they test. For the wall, 0.003 moving at -2 goes
    // about 0.067 in a step and crosses 0; for death below, -0.19 at -1 ends near -0.22, past
    // -0.2. In the floor bounce gravity takes the speed beyond 1 before the restitution of 0.45
    // applies, hence a rebound above 0.45.
    const Case cases[] = {
        {"drag and gravity in mid-air", kSolid, Flying(0.5f, 0.6f, 0.3f, 0.5f, 0.021f, 4.9f)},
        {"a heavy piece: drag time capped at 2.8x", kLeaf, Flying(0.4f, 0.7f, -0.2f, 0.0f, 0.2f, 4.9f)},
        {"a light piece: drag time at least 0.35x", kLeaf, Flying(0.4f, 0.7f, 0.6f, 0.9f, 0.001f, 4.9f)},
        {"floor bounce with mRest", kSolid, Flying(0.5f, 0.045f, 0.2f, -1.0f, 0.02f, 4.9f),
         [](const Piece& p) { EXPECT_GT(p.vy, 0.45f); EXPECT_FLOAT_EQ(p.y, 0.04f); }},
        {"settles: a bounce below 0.06 stops", kLeaf, Flying(0.5f, 0.041f, 0.0f, 0.0f, 0.024f, 4.9f),
         [](const Piece& p) { EXPECT_EQ(p.vy, 0.0f); }},
        {"wall at x = 0 sends it back with mRest", kSolid, Flying(0.003f, 0.6f, -2.0f, 0.0f, 0.02f, 4.9f),
         [](const Piece& p) { EXPECT_EQ(p.x, 0.0f); EXPECT_GT(p.vx, 0.0f); }},
        {"wall at x = 1", kFragment, Flying(0.997f, 0.6f, 2.0f, 0.0f, 0.02f, 0.1f),
         [](const Piece& p) { EXPECT_EQ(p.x, 1.0f); EXPECT_LT(p.vx, 0.0f); }},
        {"Light passes the wall", kLight, Flying(0.003f, 0.6f, -2.0f, 0.0f, 0.01f, 0.05f),
         [](const Piece& p) { EXPECT_LT(p.x, 0.0f); }},
        {"Collide 0 passes the wall and the floor", kSolid, Flying(0.003f, 0.035f, -2.0f, -1.0f, 0.02f, 4.9f),
         [](const Piece& p) { EXPECT_LT(p.x, 0.0f); EXPECT_LT(p.y, 0.035f); }, 1.0f, 0.0f},
        {"Gas Fire rises and never meets the floor", kGasFire, Flying(0.5f, 0.02f, 0.0f, -0.5f, 0.03f, -0.9f),
         [](const Piece& p) { EXPECT_LT(p.y, 0.02f); }},
        {"Ground 0: it falls out and dies below -0.2", kSolid, Flying(0.5f, -0.19f, 0.0f, -1.0f, 0.02f, 4.9f),
         [](const Piece& p) { EXPECT_EQ(p.life, 0.0f); }, 0.0f},
        {"dies beyond x = 1.2", kLight, Flying(1.199f, 0.5f, 1.0f, 0.0f, 0.01f, 0.05f),
         [](const Piece& p) { EXPECT_EQ(p.life, 0.0f); }},
        {"dies above y = 1.35", kGasFire, Flying(0.5f, 1.349f, 0.0f, 1.0f, 0.03f, -0.9f),
         [](const Piece& p) { EXPECT_EQ(p.life, 0.0f); }},
        {"a lifetime scale of 0.1 counts as 1", kSolid, withScale(Flying(0.5f, 0.6f, 0, 0, 0.02f, 4.9f), 0.1f),
         [](const Piece& p) { EXPECT_EQ(p.scale, 1.0f); EXPECT_NEAR(p.life, 0.8f - kDt / 2.2f, 1e-5f); }},
        {"a lifetime scale just above 0.1 is its own", kSolid, withScale(Flying(0.5f, 0.6f, 0, 0, 0.02f, 4.9f), 0.11f),
         [](const Piece& p) { EXPECT_FLOAT_EQ(p.scale, 0.11f); EXPECT_NEAR(p.life, 0.8f - kDt / (2.2f * 0.11f), 1e-5f); }},
        {"turbulence of Sand Dust", kSand, Flying(0.5f, 0.6f, 0.0f, 0.0f, 0.005f, 4.9f)},
    };
    for (const Case& c : cases) {
        Debris& debris = Make();
        // Empty fields keep births and body collisions out, so the hand-made piece is the only one
        // that can be alive.
        const Fields fields = Empty();
        const auto none = Picture([](float, float) { return 0.0f; });
        ASSERT_TRUE(Frame(debris, fields, none, c.row));  // makes the targets
        State state(Debris::kPieces);
        // The index feeds the turbulence hash, so the reference must get the same one. A slot
        // other than 0 also shows a mix-up of columns.
        const int index = 37;
        state[index] = c.piece;
        WriteState(debris, state);
        ASSERT_TRUE(Frame(debris, fields, none, c.row, 1.0f, c.ground, c.collide));
        const Piece got = ReadState(debris)[index];
        // FrameCount is read after the frame and already counts it, which makes it the number that
        // the step hashed with: 2 here, a seed of 2.23606.
        const Piece want = StepAwayFromBodies(c.piece, index, kDebrisMaterials[c.row], kDt, kAspect,
                                              SeedOfFrame(debris.FrameCount()), c.ground, c.collide);
        // The allowance is a small absolute part for values near zero plus a relative part for
        // large ones, since the GPU works in float and the reference mostly in double.
        for (int s = 0; s < 4; ++s)
            for (int k = 0; k < 4; ++k)
                EXPECT_NEAR(got.Stage(s)[k], want.Stage(s)[k], 2e-5f + 2e-5f * std::fabs(want.Stage(s)[k]))
                    << c.label << ": stage " << s << " channel " << k;
        if (c.also) {
            SCOPED_TRACE(c.label);
            c.also(got);
        }
        // The slot tested is the only one allowed to be alive, so a birth or a write to the wrong
        // slot changes the count.
        EXPECT_EQ(Living(ReadState(debris)), got.life > 0 ? 1 : 0) << c.label << ": nothing was born";
        debris.Release();
    }
}

// The material table's restitution and friction, from the design rather
// than from the table the step reads: one piece falls onto the floor in
// each material, and again with the floor off; the two steps differ only by
// the bounce (the vertical velocity reversed and scaled by the restitution,
// or stopped below 0.06) and the friction on the horizontal velocity
// (1 - 0.7 friction at the bounce, exp(-6 friction dt) while on the floor).
TEST_F(DebrisStageTest, EachMaterialBouncesOffTheFloorWithItsRestitutionAndFriction) {
    const struct {
        int row;
        float restitution, friction;
        bool collides;
    } materials[] = {
        {kFragment, 0.25f, 0.4f, true}, {kSolid, 0.45f, 0.3f, true}, {kLeaf, 0.1f, 0.6f, true},
        {kWater, 0.05f, 0.25f, true},   {kViscous, 0.0f, 0.9f, true}, {kGasFire, 0.0f, 0.05f, true},
        {kLight, 0.0f, 0.0f, false},    {kSparks, 0.5f, 0.2f, true},  {kSand, 0.2f, 0.5f, true},
        {kDigital, 0.3f, 0.3f, true},
    };
    const Fields fields = Empty();
    const auto none = Picture([](float, float) { return 0.0f; });
    // Falling fast enough that even a restitution of 0.05 bounces; the
    // piece's own gravity lets the floor act whatever the material's is.
    const Piece falling = Flying(0.5f, 0.06f, 0.4f, -3.0f, 0.02f, 4.9f);
    // Two runs in step, so every frame's hash seed is the same in both.
    Debris* runs[2] = {&Make(), &Make()};  // without and with the floor
    // Both stages run one frame each here and one per material below, which keeps their frame
    // counts equal.
    for (Debris* run : runs) ASSERT_TRUE(Frame(*run, fields, none, kSolid));  // makes the targets
    for (const auto& m : materials) {
        SCOPED_TRACE(kDebrisMaterials[m.row].name);
        Piece after[2];
        // The loop variable doubles as the Ground setting: 0 leaves the floor off and 1 turns it
        // on.
        for (int floor = 0; floor < 2; ++floor) {
            State state(Debris::kPieces);
            // The same slot in both runs, because the turbulence depends on the index as well as
            // on the seed. The fresh state also clears what the previous material left behind.
            state[11] = falling;
            WriteState(*runs[floor], state);
            ASSERT_TRUE(Frame(*runs[floor], fields, none, m.row, 1.0f, static_cast<float>(floor)));
            after[floor] = ReadState(*runs[floor])[11];
        }
        ASSERT_EQ(runs[0]->FrameCount(), runs[1]->FrameCount());
        const Piece& free = after[0];
        const Piece& landed = after[1];
        // The fall starts at 0.06 with speed -3 and covers up to about 0.1 in the step, while the
        // floor for this size is at 0.04. Without this check a piece that fell short would make
        // the comparison below meaningless.
        ASSERT_LT(free.y, 0.03f + 0.5f * falling.size) << "the step reaches the floor";
        // Water has the smallest restitution above zero, 0.05. At 1.2 it rebounds with 0.06, just
        // the limit below which bounces are stopped, so a faster fall makes it really bounce.
        ASSERT_LT(free.vy, -1.2f) << "at a known speed";
        if (!m.collides) {
            // Equality is exact because both runs do the same arithmetic when the floor has no
            // say.
            EXPECT_EQ(landed.vy, free.vy) << "no floor";
            EXPECT_EQ(landed.vx, free.vx) << "no floor";
            continue;
        }
        EXPECT_FLOAT_EQ(landed.y, 0.03f + 0.5f * falling.size) << "on the floor";
        // The run without a floor gives the speed just before the impact, drag, gravity and
        // turbulence included, since the floor acts after all of these.
        const float rebound = -free.vy * m.restitution;
        EXPECT_NEAR(landed.vy, rebound < 0.06f ? 0.0f : rebound, 1e-5f + 1e-4f * rebound);
        // Both losses fall in the landing step. For Viscous, with friction 0.9, the bounce leaves
        // 0.37 of the speed and the sliding about 0.835 of that, some 0.31 in all.
        const float slid = free.vx * (1.0f - 0.7f * m.friction) * std::exp(-kDt * 6.0f * m.friction);
        EXPECT_NEAR(landed.vx, slid, 1e-5f + 1e-4f * std::fabs(slid));
    }
}

TEST_F(DebrisStageTest, CollisionsWithTheBody) {
    // A still body whose outline is a circle; the piece hits it from the
    // right, moving left, at the outline's rightmost point.
    const Fields body = Body(0.0f, 0.0f);
    const auto none = Picture([](float, float) { return 0.0f; });
    // Dividing by the aspect turns heights into widths. The outline's rightmost point is at u =
    // 0.6875 and the piece starts at 0.6725, already a little inside.
    const float inside = 0.5f + 0.23f / kAspect;  // just inside the outline on the right
    struct Case {
        const char* label;
        int row;
        float collide;
        // Solid lives 2.2 s, so a life of 0.5 is an age of 1.1 s and may collide, while 0.99 is
        // only 0.022 s and may not. The delay lets newborn pieces leave the outline they are born
        // on.
        float lifeBefore;  // age = (1 - life) mLife; collisions start after 0.08 s
        bool bounces;
    };
    const Case cases[] = {
        {"Solid bounces off", kSolid, 1.0f, 0.5f, true},
        {"Light passes through", kLight, 1.0f, 0.5f, false},
        {"Collide 0 passes through", kSolid, 0.0f, 0.5f, false},
        {"too young to collide", kSolid, 1.0f, 0.99f, false},
    };
    for (const Case& c : cases) {
        Debris& debris = Make();
        ASSERT_TRUE(Frame(debris, body, none, c.row, 1.0f, 1.0f, c.collide));
        State state(Debris::kPieces);
        // No gravity, so neither the floor nor a fall disturbs the vertical velocity. Depth is
        // zeroed below so the piece stays in the plane of the body.
        Piece p = Flying(inside, 0.5f, -0.5f, 0.0f, 0.02f, 0.0f);
        p.life = c.lifeBefore;
        p.z = 0.0f, p.vz = 0.0f;
        state[5] = p;
        WriteState(debris, state);
        ASSERT_TRUE(Frame(debris, body, none, c.row, 1.0f, 1.0f, c.collide));
        const Piece got = ReadState(debris)[5];
        if (c.bounces) {
            // Straight in along the normal: out again at mRest of its speed,
            // pushed back out of the body.
            EXPECT_NEAR(got.vx, 0.5f * kDebrisMaterials[c.row].mRest, 0.03f) << c.label;
            // The normal at this point is horizontal, so a sideways speed beyond the small
            // allowance would mean a wrong normal.
            EXPECT_NEAR(got.vy, 0.0f, 0.02f) << c.label;
            // Compares with the place an undisturbed piece would have reached, about 0.017 further
            // left.
            EXPECT_GT(got.x, inside - 0.5f * kDt) << c.label;
            EXPECT_GT(got.tiltSpeed, p.tiltSpeed * std::exp(-kDt / 2.0f) + 0.5f) << c.label << ": the hit tips it";
        } else {
            // Drag may take a little of the speed, but the direction and nearly all of the 0.5
            // must remain.
            EXPECT_LT(got.vx, -0.45f) << c.label;
            EXPECT_LT(got.x, inside - 0.5f * kDt * 0.9f) << c.label;
        }
    }
}

// Births over a few frames: every newborn piece, as its birth frame left it.
struct Births {
    std::vector<Piece> pieces;
    int firstFrameCount = 0;
};

TEST_F(DebrisStageTest, BirthOverMaterialsAndBodies) {
    // kNone asks for no birth at all, kSome for pieces thrown along with the body, and kDrips for
    // pieces that start from the underside with a fixed slow fall.
    enum class Expect { kNone, kSome, kDrips };
    struct Case {
        const char* label;
        int row;
        float vx, vy;       // body velocity
        // At 0.55 the key counts as too thin to shed pieces, even though the mask field still
        // shows a full body. The mask alone therefore does not decide a birth.
        float pictureAlpha; // of the body's picture
        Expect expect;
    };
    const Case cases[] = {
        {"Fragment, still body", kFragment, 0, 0, 1.0f, Expect::kNone},
        {"Fragment, moving body", kFragment, 0.4f, 0.1f, 1.0f, Expect::kSome},
        {"Solid, moving body", kSolid, -0.3f, 0.2f, 1.0f, Expect::kSome},
        {"Water, still body drips", kWater, 0, 0, 1.0f, Expect::kDrips},
        {"Viscous, still body drips", kViscous, 0, 0, 1.0f, Expect::kDrips},
        {"Gas Fire, moving body", kGasFire, 0.4f, 0.0f, 1.0f, Expect::kSome},
        {"Light, moving body", kLight, 0.4f, 0.0f, 1.0f, Expect::kSome},
        {"Fragment over an empty key", kFragment, 0.4f, 0.1f, 0.55f, Expect::kNone},
        {"Water over an empty key", kWater, 0, 0, 0.55f, Expect::kNone},
    };
    for (const Case& c : cases) {
        Debris& debris = Make();
        const Fields body = Body(c.vx, c.vy);
        const auto picture = BodyPicture(c.pictureAlpha);
        std::vector<Piece> born;
        // Several frames give the chance-based births more tries. Reading after each one catches a
        // newborn while its flag is still set, so no birth is collected twice.
        for (int frame = 0; frame < 4; ++frame) {
            ASSERT_TRUE(Frame(debris, body, picture, c.row));
            for (const Piece& p : ReadState(debris))
                if (p.spawned == 1.0f) born.push_back(p);
        }
        const DebrisMaterial& m = kDebrisMaterials[c.row];
        if (c.expect == Expect::kNone) {
            EXPECT_TRUE(born.empty()) << c.label << ": " << born.size() << " born";
            // Also catches a piece that came alive without its birth flag.
            EXPECT_EQ(Living(ReadState(debris)), 0) << c.label;
            continue;
        }
        EXPECT_FALSE(born.empty()) << c.label;
        for (const Piece& p : born) {
            // The wide ramp of the mask ends 0.12 from the outline. The limit of 0.13 leaves a
            // little room for the texture's resolution.
            const float d = std::hypot((p.x - 0.5f) * kAspect, p.y - 0.5f) - 0.25f;
            EXPECT_LT(std::fabs(d), 0.13f) << c.label << ": born near the outline";
            EXPECT_EQ(p.life, 1.0f) << c.label;
            EXPECT_EQ(p.z, 0.0f) << c.label;
            EXPECT_GE(p.scale, 0.6f) << c.label;
            EXPECT_LE(p.scale, 1.4f) << c.label;
            // Births may stretch the material's size range from 0.4 of its minimum to twice its
            // maximum. The extra 0.1 percent absorbs float rounding.
            EXPECT_GE(p.size, 0.4f * m.mSizeMin * 0.999f) << c.label;
            EXPECT_LE(p.size, 2.0f * m.mSizeMax * 1.001f) << c.label;
            if (m.mG < 0) {
                EXPECT_LT(p.gravity, 0.0f) << c.label << ": it rises";
            }
            if (c.expect == Expect::kDrips) {
                EXPECT_EQ(p.vx, 0.0f) << c.label;
                // Exact values, because a drip starts with constants and not with anything derived
                // from the body's velocity.
                EXPECT_EQ(p.vy, -0.05f) << c.label;
                EXPECT_EQ(p.vz, 0.0f) << c.label;
                // Below y = 0.3625, which is the lower part of a circle reaching from 0.25 to
                // 0.75.
                EXPECT_LT(p.y, 0.5f - 0.25f * 0.55f) << c.label << ": from the underside";
            } else {
                // Flung along with the body.
                EXPECT_GT(p.vx * c.vx + p.vy * c.vy, 0.0f) << c.label;
            }
        }
    }
}

TEST_F(DebrisStageTest, BirthChanceIsCappedAtNinetyFivePercent) {
    // Every candidate passes, so a free slot is born exactly when its chance
    // lets it try: at "Debris" 1 Sand Dust would ask for 1.8.
    Debris& debris = Make();
    // With edge, motion and picture the same at all points, no candidate is turned down for its
    // place, which leaves the chance alone to decide.
    const Fields everywhere = EdgeEverywhere();
    const auto picture = Picture([](float, float) { return 1.0f; });
    ASSERT_TRUE(Frame(debris, everywhere, picture, kSand));
    const State state = ReadState(debris);
    const float seed = SeedOfFrame(debris.FrameCount());
    int born = 0;
    for (int i = 0; i < Debris::kPieces; ++i) {
        born += state[i].life > 0;
        const float h = H21(float(i), seed);
        // Values within 0.01 of the limit are left out, since a slightly different rounding on the
        // GPU could put them on the other side.
        if (std::fabs(h - 0.95f) > 0.01f) {
            EXPECT_EQ(state[i].life > 0, h < 0.95f) << "piece " << i << ", hash " << h;
        }
    }
    // Without the cap a chance of 1.8 would fill every slot, so at least one empty slot proves
    // that it acts. The lower bound shows that births happen in large numbers.
    EXPECT_LT(born, Debris::kPieces);
    EXPECT_GT(born, 80);
}

TEST_F(DebrisStageTest, NoLivingPieceGivesThePictureWithOnlyTheFinalClamp) {
    Debris& debris = Make();
    // Invalid premultiplied colour in places: colour above alpha.
    std::vector<uint8_t> picture = BodyPicture(0.8f);
    // Sets the red byte of every seventh pixel to 255. Alpha is at most 0.82 here, about 209, so
    // each of these pixels is out of range and has to be clamped.
    for (size_t i = 0; i < picture.size(); i += 4 * 7) picture[i] = 255;
    ASSERT_TRUE(Frame(debris, Empty(), picture, kLeaf));
    const std::vector<uint8_t> out = host_->ReadRGBA8();
    int worst = 0;
    for (size_t i = 0; i < out.size(); i += 4) {
        const uint8_t a = picture[i + 3];
        // Colour is expected to be cut down to alpha, not alpha raised to the colour. Pixels that
        // were valid must come through unchanged.
        for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(out[i + c] - std::min(picture[i + c], a)));
        worst = std::max(worst, std::abs(out[i + 3] - a));
    }
    EXPECT_LE(worst, 1);
}

// Pieces at rest where the test puts them: no gravity, no velocity.
Piece Resting(float x, float y, float z, float size) {
    Piece p;
    // Gravity stays 0, which also keeps the floor from acting on the piece. The birth flag stays
    // 0, so its atlas tile is not cut again.
    p.x = x, p.y = y, p.life = 1.0f, p.size = size, p.phase = 3.0f, p.scale = 1.0f, p.z = z;
    return p;
}

// Where a piece at uv (x, y) and depth z is drawn: nearer pieces are bigger
// and further from the centre.
std::pair<float, float> Projected(float x, float y, float z, float aspect) {
    // The scale is 2 / (2 + z), with the divisor held at 0.35 or more so that it cannot reach
    // zero. A depth of -0.5 enlarges by 1.333 and 0.5 shrinks to 0.8, so the front piece at u =
    // 0.3 is drawn at 0.233 and the one behind at 0.7 is drawn at 0.66.
    const float persp = 2.0f / std::max(2.0f + z, 0.35f);
    return {(aspect / 2 + (x * aspect - aspect / 2) * persp) / aspect, 0.5f + (y - 0.5f) * persp};
}

TEST_F(DebrisStageTest, PiecesInFrontOfAndBehindTheBodyAndTheFloorShadow) {
    // The three columns are far enough apart that the pieces and the shadow do not cover one
    // another where they are sampled.
    const float kFrontU = 0.3f, kBackU = 0.7f, kShadowU = 0.5f;
    const auto front0 = Projected(kFrontU, 0.6f, -0.5f, kAspect);
    const auto back0 = Projected(kBackU, 0.6f, 0.5f, kAspect);
    auto pixel = [](const std::vector<uint8_t>& img, float u, float v) {
        const int x = std::clamp(int(u * kW), 0, kW - 1), y = std::clamp(int(v * kH), 0, kH - 1);
        return &img[(y * kW + x) * 4];
    };
    struct Case {
        const char* label;
        float pictureAlpha;
    };
    for (const Case& c : {Case{"opaque picture", 1.0f}, Case{"transparent picture", 0.0f}}) {
        Debris& debris = Make();
        const auto picture = Picture([&](float, float) { return c.pictureAlpha; });
        // Makes the targets. The empty fields bear nothing, so the three pieces written below are
        // the whole scene.
        ASSERT_TRUE(Frame(debris, Empty(), picture, kSand));
        State state(Debris::kPieces);
        state[3] = Resting(kFrontU, 0.6f, -0.5f, 0.06f);
        state[4] = Resting(kBackU, 0.6f, 0.5f, 0.06f);
        state[5] = Resting(kShadowU, 0.12f, 0.0f, 0.02f);
        WriteState(debris, state);
        ASSERT_TRUE(Frame(debris, Empty(), picture, kSand));
        const std::vector<uint8_t> out = host_->ReadRGBA8();

        const uint8_t* front = pixel(out, front0.first, front0.second);
        const uint8_t* frontPicture = pixel(picture, front0.first, front0.second);
        // Adds red and alpha changes, because over the opaque picture alpha can hardly change and
        // the difference has to come from the colour.
        EXPECT_GT(std::abs(front[0] - frontPicture[0]) + std::abs(front[3] - frontPicture[3]), 20) << c.label;
        const uint8_t* back = pixel(out, back0.first, back0.second);
        const uint8_t* backPicture = pixel(picture, back0.first, back0.second);
        const uint8_t* floor = pixel(out, kShadowU, 0.03f);
        if (c.pictureAlpha == 1.0f) {
            for (int k = 0; k < 4; ++k) {
                // A positive depth lies behind the picture, so the picture's alpha decides how
                // much of the piece is seen: nothing where it is opaque.
                EXPECT_LE(std::abs(back[k] - backPicture[k]), 1) << c.label << ": the body hides the piece behind it";
                EXPECT_LE(std::abs(floor[k] - pixel(picture, kShadowU, 0.03f)[k]), 1) << c.label << ": and the shadow";
            }
        } else {
            EXPECT_GT(back[3], 200) << c.label << ": the piece behind shows";
            // Black over the picture's faint noise.
            EXPECT_LE(floor[0] + floor[1] + floor[2], 6) << c.label << ": the shadow is black";
            EXPECT_GT(floor[3], 10) << c.label;
            // Nowhere in the floor strip is the shadow darker than half.
            for (int y = 0; y < int(0.08f * kH); ++y)
                for (int x = 0; x < kW; ++x) {
                    // At 48 rows the strip is rows 0 to 2, with centres from 0.010 to 0.052. The
                    // limit of 128 is half of the full alpha of 255.
                    const float u = (x + 0.5f) / kW;
                    if (std::fabs(u - kShadowU) * kAspect < 0.05f && (y + 0.5f) / kH > 0.07f) continue;
                    EXPECT_LE(out[(y * kW + x) * 4 + 3], 128) << c.label << " at " << x << "," << y;
                }
        }
        debris.Release();
    }
}

TEST_F(DebrisStageTest, ANewbornPieceIsCapturedAndDrawnInItsBirthFrame) {
    Debris& debris = Make();
    const Fields body = Body(0.4f, 0.1f);
    // A translucent body, so pieces behind it show through.
    const auto picture = BodyPicture(0.75f);
    // Births, capture and composite all happen in this single frame, so the state, atlas and
    // output read below belong together.
    ASSERT_TRUE(Frame(debris, body, picture, kFragment));
    const State state = ReadState(debris);
    std::vector<uint8_t> atlas(Debris::kAtlasWidth * Debris::kAtlasHeight * 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, debris.Atlas().Framebuffer());
    glReadPixels(0, 0, Debris::kAtlasWidth, Debris::kAtlasHeight, GL_RGBA, GL_UNSIGNED_BYTE, atlas.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    const std::vector<uint8_t> out = host_->ReadRGBA8();

    int newborn = 0;
    for (int i = 0; i < Debris::kPieces; ++i) {
        // Tiles are 32 texels square, twelve to a row, and the 16 leads to the middle. Piece 13 is
        // in column 1 of row 1, with its centre at texel (48, 48).
        const int tx = (i % 12) * 32 + 16, ty = (i / 12) * 32 + 16;
        const uint8_t* tile = &atlas[(ty * Debris::kAtlasWidth + tx) * 4];
        if (state[i].spawned != 1.0f) {
            // The atlas starts out fully transparent, so any alpha in the tile of a slot without a
            // birth would mean that the capture wrote too much.
            EXPECT_EQ(tile[3], 0) << "piece " << i << ": not born, tile untouched";
            continue;
        }
        ++newborn;
        EXPECT_EQ(state[i].life, 1.0f) << "full strength in its birth frame";
        // The tile's centre is the picture at the point of birth.
        const int px = std::clamp(int(state[i].x * kW), 0, kW - 1), py = std::clamp(int(state[i].y * kH), 0, kH - 1);
        // The wide allowance covers births on the soft edge of the key, where alpha changes
        // steeply from one pixel to the next and the tile's texel does not fall exactly on a pixel
        // centre.
        EXPECT_NEAR(tile[3], picture[(py * kW + px) * 4 + 3], 40) << "piece " << i;
        EXPECT_GT(tile[3], 100) << "piece " << i;
    }
    ASSERT_GT(newborn, 0);
    // Drawn: the output differs from the picture.
    int changed = 0;
    for (size_t i = 0; i < out.size(); ++i) changed += std::abs(out[i] - picture[i]) > 8;
    EXPECT_GT(changed, 0);
}

// Pieces all over the frame with every kind of value, some of them broken.
State Crowd(int seed) {
    State state(Debris::kPieces);
    for (int i = 0; i < Debris::kPieces; ++i) {
        // The k-th random number of piece i, between 0 and 1. Both arguments depend on k, so the
        // draws of one piece differ, and the same seed gives the same crowd again.
        auto r = [&](float k) { return H21(float(i) + 0.1f * k, float(seed) + k); };
        Piece& p = state[i];
        // Reaches slightly over the frame's edges but stays inside the bounds where pieces die, so
        // clipped pieces are drawn too.
        p.x = r(1) * 1.2f - 0.1f, p.y = r(2) * 1.1f - 0.02f;
        p.vx = (r(3) - 0.5f) * 6.0f, p.vy = (r(4) - 0.5f) * 6.0f;
        // About 15 percent of the slots are dead, scattered among living ones, so the lists also
        // have gaps to skip.
        p.life = r(5) < 0.15f ? 0.0f : r(6);
        p.gravity = 0.0f, p.angle = r(7) * 6.0f, p.spin = 1.0f;
        // Squaring the random number favours small pieces and still allows a few up to 0.12, which
        // spread over several tiles.
        p.size = r(8) * r(8) * 0.12f, p.phase = r(9) * 97.0f, p.scale = 1.0f;
        // Covers the whole range the step allows for depth, from -1.1 to 3.
        p.z = r(10) * 4.1f - 1.1f, p.tilt = r(11) * 6.3f;
    }
    state[7].vx = 400.0f;  // far faster than anything real
    state[8].tilt = kNaN;  // corrupted
    state[11].x = kNaN;
    state[12].vy = std::numeric_limits<float>::infinity();
    state[9].size = 0.0f;  // never given a size
    state[10].z = -1.1f;   // as near as it gets
    return state;
}

TEST_F(DebrisStageTest, TileListsDrawThePictureOfThePlainLoopAndOutputStaysValid) {
    // Every material, over a transparent and an opaque-bodied picture.
    for (int row = 0; row < fx::kDebrisMaterialCount; ++row) {
        for (float alpha : {0.0f, 1.0f}) {
            const std::string label = std::string(kDebrisMaterials[row].name) + (alpha > 0 ? ", opaque body" : ", transparent");
            std::vector<uint8_t> images[2];
            for (int plain = 0; plain < 2; ++plain) {
                Debris& debris = Make();
                // The first pass uses the lists and the second the plain loop. Both stages see the
                // same inputs and frame counts, so their pieces are equal and any difference comes
                // from the way they are drawn.
                debris.SetTileLists(plain == 0);
                const auto picture = BodyPicture(alpha);
                ASSERT_TRUE(Frame(debris, Empty(), picture, row));
                // The row serves as the seed, so both passes of a material get the same crowd and
                // each material gets another one.
                WriteState(debris, Crowd(row));
                ASSERT_TRUE(Frame(debris, Empty(), picture, row));
                images[plain] = host_->ReadRGBA8();
                const State after = ReadState(debris);
                EXPECT_EQ(after[8].life, 0.0f) << label << ": a piece with a broken tilt dies";
                // Walks all sixteen floats from x on, which needs the unbroken layout of Piece. A
                // single value that is not finite would spread through later steps.
                for (const Piece& q : after)
                    for (int k = 0; k < 16; ++k) ASSERT_TRUE(std::isfinite((&q.x)[k])) << label;
                debris.Release();
                // The stage is the last one in the vector, so this destroys it and ends the
                // reference. Doing it in the loop keeps at most one stage alive at a time.
                debris_.pop_back();
            }
            int worst = 0;
            double sum = 0;
            for (size_t i = 0; i < images[0].size(); ++i) {
                const int d = std::abs(images[0][i] - images[1][i]);
                worst = std::max(worst, d);
                sum += d;
            }
            // One level of rounding is allowed at any byte, but the mean limit below keeps such
            // differences rare: on average at most one byte in twenty.
            EXPECT_LE(worst, 1) << label << ": tile lists against the plain loop";
            EXPECT_LE(sum / images[0].size(), 0.05) << label;
            int drawn = 0;
            for (size_t i = 0; i < images[0].size(); i += 4) {
                const uint8_t* p = &images[0][i];
                EXPECT_LE(std::max({p[0], p[1], p[2]}), p[3]) << label << ": valid premultiplied at " << i / 4;
                drawn += p[3] > 0;
            }
            if (alpha == 0.0f) {
                EXPECT_GT(drawn, 0) << label << ": pieces drawn";
            }
        }
    }
}

// ---- The composite against its frozen plain form, and the atlas -----------

std::string ReadText(const std::string& path) {
    // A file that cannot be opened gives an empty string and no error, so the caller has to check.
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The composite as it stood before it was made faster: every pixel visits
// every piece. It sits beside the physics step's plain form; the shape is
// fixed by a definition after the version line, as in the plug-in.
std::string PlainCompositeSource(int shape) {
    std::string path = PHYS_REFERENCE_SHADER;
    // Keeps the directory of the other reference shader and swaps the file name. Without a slash,
    // rfind gives npos, which wraps to 0 when 1 is added, and the bare name remains.
    path = path.substr(0, path.rfind('/') + 1) + "debris_composite.frag.glsl";
    std::string text = ReadText(path);
    EXPECT_FALSE(text.empty()) << path;
    // GLSL requires the version directive ahead of everything but comments and white space, so the
    // definition goes in right after the first line break.
    return text.insert(text.find('\n') + 1, "#define DEBRIS_SHAPE " + std::to_string(shape) + "\n");
}

// Big pieces of every kind over the frame, each overlapping its
// neighbours: newborn, young and old (the end blur), in front of and
// behind the body, tilted past edge-on, spinning, still and fast, some by
// the floor.
State Showcase(int seed) {
    State state(Debris::kPieces);
    // Thirty pieces on a grid of six columns and five rows, each shifted at random within its
    // cell. Piece 8 is in column 2 of row 1.
    for (int k = 0; k < 30; ++k) {
        auto r = [&](float c) { return H21(float(k) + 0.1f * c, float(seed) + c); };
        Piece& p = state[(k * 37) % Debris::kPieces];  // layer order unlike screen order
        p.x = 0.08f + 0.84f * ((k % 6) + r(1)) / 6.0f;
        p.y = 0.05f + 0.9f * ((k / 6) + r(2)) / 5.0f;
        // Pieces 0, 7, 14, 21 and 28 do not move, so the composite is also tried where there is no
        // direction to stretch a piece along.
        const bool still = k % 7 == 0;
        p.vx = still ? 0.0f : (r(3) - 0.5f) * 3.0f;
        p.vy = still ? 0.0f : (r(4) - 0.5f) * 3.0f;
        // Every fifth piece is at full life. The others range from 0.05 to 1, so some are close to
        // their end without dying in the next step.
        p.life = k % 5 == 0 ? 1.0f : 0.05f + 0.95f * r(5);
        p.angle = r(6) * 6.3f, p.spin = 1.0f;
        p.size = 0.04f + 0.06f * r(7), p.phase = r(8) * 97.0f, p.scale = 1.0f;
        p.z = -0.9f + 2.2f * r(9), p.tilt = r(10) * 6.3f;
    }
    return state;
}

// Every atlas tile a different translucent square, as if cut from
// soft-keyed footage: a luma gradient, a hole, noise in colour and key.
std::vector<uint8_t> TranslucentAtlas() {
    std::vector<uint8_t> px(Debris::kAtlasWidth * Debris::kAtlasHeight * 4);
    for (int y = 0; y < Debris::kAtlasHeight; ++y)
        for (int x = 0; x < Debris::kAtlasWidth; ++x) {
            // The tile's index and the place inside it, with lx and ly running from exactly 0 at
            // the first texel to 1 at the last.
            const float id = float((y / 32) * 12 + x / 32), lx = (x % 32) / 31.0f, ly = (y % 32) / 31.0f;
            const float noise = H21(float(x), float(y) + 0.5f) - 0.5f;
            const float hole = std::hypot(lx - 0.62f, ly - 0.35f) < 0.14f ? 0.0f : 1.0f;
            const float a = std::clamp(hole * (0.3f + 0.6f * lx + 0.1f * noise), 0.0f, 1.0f);
            // Red and green vary across the tile and blue from tile to tile. A flipped axis or a
            // lookup in the wrong tile therefore changes the colour.
            const float rgb[3] = {0.25f + 0.6f * ly + 0.1f * noise, 0.8f - 0.5f * lx, 0.2f + 0.6f * H21(id, 1.0f)};
            uint8_t* p = &px[(y * Debris::kAtlasWidth + x) * 4];
            for (int c = 0; c < 3; ++c) p[c] = uint8_t(std::lround(std::clamp(rgb[c], 0.0f, 1.0f) * a * 255));
            p[3] = uint8_t(std::lround(a * 255));
        }
    return px;
}

// Reads the whole atlas at once, with row 0 first, so tile addresses computed from the piece index
// apply directly. Framebuffer 0 is left bound for reading.
std::vector<uint8_t> ReadAtlas(const Debris& debris) {
    std::vector<uint8_t> atlas(Debris::kAtlasWidth * Debris::kAtlasHeight * 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, debris.Atlas().Framebuffer());
    glReadPixels(0, 0, Debris::kAtlasWidth, Debris::kAtlasHeight, GL_RGBA, GL_UNSIGNED_BYTE, atlas.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    return atlas;
}

// Adds a second way to draw the same frame: Plain takes the state, atlas and picture that a stage
// has just left and draws them with the reference shader, and the test compares the result with
// host_.
class DebrisCompositeTest : public DebrisStageTest {
protected:
    // Pieces some tens of pixels across, so their shapes show.
    static constexpr int kBigW = 192;
    // Three times the base size on both sides, so the picture stays at the 4:3 that kAspect and
    // the body's circle assume.
    static constexpr int kBigH = 144;

    void SetUp() override {
        DebrisStageTest::SetUp();
        // Has to follow the base SetUp, which would otherwise put back the small framebuffer.
        UseSize(kBigW, kBigH);
    }
    void TearDown() override {
        for (gpu::ShaderProgram& p : plain_) p.Release();
        DebrisStageTest::TearDown();
    }

    // The plain composite of the pieces, atlas and picture the last frame
    // of `debris` left, drawn as that frame's composite was.
    std::vector<uint8_t> Plain(const Debris& debris, int row) {
        const DebrisMaterial& m = kDebrisMaterials[row];
        // One program per shape, compiled when first needed and then shared by the materials of
        // that shape. The material's other values arrive as uniforms below.
        gpu::ShaderProgram& p = plain_[m.mShape];
        if (!p.Ready()) {
            EXPECT_TRUE(p.Compile("plain_composite", kFullScreenVS, PlainCompositeSource(m.mShape)));
        }
        // Its own framebuffer, so the image of the stage in host_ is left alone.
        harness::HostFramebuffer out(w_, h_);
        out.Clear(0, 0, 0, 0);
        p.Use();
        // The stage's target still holds the picture that its composite read. Units 0 and 1 take
        // the picture and the atlas, and units 2 to 5 the four state textures.
        gpu::BindTextureUnit(0, debris.Output().Target()->Texture());
        p.SetInt("fxTex", 0);
        gpu::BindTextureUnit(1, debris.Atlas().Texture());
        p.SetInt("atlasTex", 1);
        const char* const stages[] = {"s0Tex", "s1Tex", "s2Tex", "s3Tex"};
        for (int s = 0; s < Debris::kStages; ++s) {
            gpu::BindTextureUnit(2 + s, debris.State(s).Texture());
            p.SetInt(stages[s], 2 + s);
        }
        // Makes the shader visit the pieces directly, so no piece lists need to be bound.
        p.SetFloat("useTiles", 0.0f);
        p.SetFloat("lastDt", kDt);
        p.SetFloat("aspect", float(w_) / float(h_));
        // Time drives the animated part of the look, so it must be the stage's own time after the
        // frame, not a clock of the test.
        p.SetFloat("ptime", debris.Time());
        const std::pair<const char*, float> look[] = {
            {"mLife", m.mLife},       {"mStretch", m.mStretch}, {"mExpand", m.mExpand},
            {"mTwinkle", m.mTwinkle}, {"mAdditive", m.mAdditive}, {"mQuant", m.mQuant},
            {"mFlutA", m.mFlutA},     {"mFlutW", m.mFlutW},
        };
        for (const auto& [name, value] : look) p.SetFloat(name, value);
        quad_.Draw();
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        return out.ReadRGBA8();
    }

    gpu::ShaderProgram plain_[Debris::kShapes];
};

TEST_F(DebrisCompositeTest, EveryMaterialDrawsThePictureOfThePlainComposite) {
    // The plug-in's composite (piece lists, early outs) against the frozen
    // plain one at the same state: big hand-made pieces over a translucent
    // atlas, pieces with every kind of value (some broken), and pieces born
    // from a moving body.
    enum class Source { kShowcase, kCrowd, kBorn };
    for (int row = 0; row < fx::kDebrisMaterialCount; ++row) {
        for (Source source : {Source::kShowcase, Source::kCrowd, Source::kBorn}) {
            Debris& debris = Make();
            const auto empty = Empty();
            const auto moving = Body(0.4f, 0.1f);
            // Both operands are const objects of the same type, so the conditional binds to one of
            // them and does not copy the textures.
            const Fields& fields = source == Source::kBorn ? moving : empty;
            // The first frame makes the targets. For the moving body it already gives birth to
            // pieces, with their tiles cut from this picture.
            ASSERT_TRUE(Frame(debris, fields, BodyPicture(0.75f, 0, w_, h_), row));
            if (source == Source::kShowcase) {
                WriteState(debris, Showcase(row));
                // Hand-written pieces have never been captured, so their tiles would be empty.
                // Uploading an atlas gives them something to show.
                const auto atlas = TranslucentAtlas();
                glBindTexture(GL_TEXTURE_2D, debris.Atlas().Texture());
                glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, Debris::kAtlasWidth, Debris::kAtlasHeight, GL_RGBA,
                                GL_UNSIGNED_BYTE, atlas.data());
                glBindTexture(GL_TEXTURE_2D, 0);
            } else if (source == Source::kCrowd) {
                WriteState(debris, Crowd(row));
            }
            // Written states are compared in one frame, number 1. Born pieces are followed through
            // frames 1 to 5, so they are also seen as they age.
            const int frames = source == Source::kBorn ? 6 : 2;
            for (int frame = 1; frame < frames; ++frame) {
                const std::string label = std::string(kDebrisMaterials[row].name) +
                                          (source == Source::kShowcase ? ", hand-made pieces"
                                           : source == Source::kCrowd  ? ", a crowd"
                                                                       : ", born from a moving body") +
                                          ", frame " + std::to_string(frame);
                const auto picture = BodyPicture(0.75f, frame, w_, h_);
                ASSERT_TRUE(Frame(debris, fields, picture, row));
                const std::vector<uint8_t> got = host_->ReadRGBA8();
                // Must run before the next Frame, which would replace the state, the atlas and the
                // picture.
                const std::vector<uint8_t> want = Plain(debris, row);
                int worst = 0, drawn = 0;
                double sum = 0;
                size_t worstAt = 0;
                for (size_t i = 0; i < got.size(); ++i) {
                    const int d = std::abs(got[i] - want[i]);
                    // Remembers the pixel, not the byte, so the message can give its column and
                    // row.
                    if (d > worst) worst = d, worstAt = i / 4;
                    sum += d;
                    // Counts bytes where the reference itself departs from the bare picture, to
                    // make sure that the two do not merely agree on an empty scene.
                    drawn += std::abs(want[i] - picture[i]) > 8;
                }
                EXPECT_LE(worst, 1) << label << ": at " << worstAt % w_ << "," << worstAt / w_;
                EXPECT_LE(sum / got.size(), 0.02) << label;
                // Early frames may have few visible births, so for born pieces the amount is
                // checked in the last frame only.
                if (source != Source::kBorn || frame == frames - 1) {
                    EXPECT_GT(drawn, 50) << label << ": pieces drawn";
                }
            }
            debris.Release();
            debris_.pop_back();
        }
    }
}

TEST_F(DebrisCompositeTest, TheAtlasHoldsEachNewbornPiecesSquareAndKeepsTheRest) {
    // Every material, so every shape's range of sizes: a newborn piece's
    // tile is the square of side 2 size frame heights around its point of
    // birth in its birth frame's picture; every other tile keeps what it had.
    const float aspect = float(kBigW) / float(kBigH);
    // The picture bilinearly at uv, edges clamped, as the capture reads it.
    auto sample = [&](const std::vector<uint8_t>& img, float u, float v, int c) {
        // Pixel centres lie at half coordinates, so subtracting 0.5 makes a whole number mean
        // exactly on a pixel. At u = 0.5 in 192 columns this gives 95.5, the even mix of columns
        // 95 and 96.
        const float fx = u * kBigW - 0.5f, fy = v * kBigH - 0.5f;
        const int x0 = int(std::floor(fx)), y0 = int(std::floor(fy));
        const float tx = fx - x0, ty = fy - y0;
        auto at = [&](int x, int y) {
            // Repeats the border pixels, so a square that reaches over the frame's edge has
            // defined texels.
            x = std::clamp(x, 0, kBigW - 1), y = std::clamp(y, 0, kBigH - 1);
            return float(img[(y * kBigW + x) * 4 + c]);
        };
        return (at(x0, y0) * (1 - tx) + at(x0 + 1, y0) * tx) * (1 - ty) +
               (at(x0, y0 + 1) * (1 - tx) + at(x0 + 1, y0 + 1) * tx) * ty;
    };
    for (int row = 0; row < fx::kDebrisMaterialCount; ++row) {
        const char* label = kDebrisMaterials[row].name;
        Debris& debris = Make();
        const Fields everywhere = EdgeEverywhere();
        // All zero, as the atlas is before the first capture, so the comparison holds from the
        // first frame.
        std::vector<uint8_t> before(Debris::kAtlasWidth * Debris::kAtlasHeight * 4, 0);
        int newborn = 0, keptLiving = 0;
        float worst = 0;
        for (int frame = 0; frame < 4; ++frame) {
            // Fresh noise every frame: a tile cut again shows it.
            const auto picture = Picture(
                [](float u, float v) { return 0.7f + 0.3f * std::sin(9.0f * u) * std::cos(7.0f * v); }, frame,
                kBigW, kBigH);
            // A low amount leaves many slots empty in the first frame. Births are then spread over
            // the frames, while earlier pieces fly on with tiles that must not change.
            ASSERT_TRUE(Frame(debris, everywhere, picture, row, 0.3f));
            const State state = ReadState(debris);
            const std::vector<uint8_t> atlas = ReadAtlas(debris);
            for (int i = 0; i < Debris::kPieces; ++i) {
                const bool born = state[i].spawned == 1.0f;
                newborn += born;
                keptLiving += !born && state[i].life > 0;
                for (int ty = 0; ty < 32; ++ty)
                    for (int tx = 0; tx < 32; ++tx) {
                        // The byte offset of texel (tx, ty) in the tile of piece i. For piece 13,
                        // the texel (0, 0) is at (32, 32) of the atlas.
                        const size_t at = (size_t((i / 12) * 32 + ty) * Debris::kAtlasWidth + (i % 12) * 32 + tx) * 4;
                        // Places texel centres between -1 and 1 across the tile: texel 0 is at
                        // -0.969 and texel 31 at 0.969.
                        const float lx = (tx + 0.5f) / 16.0f - 1.0f, ly = (ty + 0.5f) / 16.0f - 1.0f;
                        // Size is in frame heights and is half the side of the square, so only the
                        // horizontal offset is divided by the aspect. This works because a newborn
                        // has not moved since its square was cut.
                        const float u = state[i].x + lx * state[i].size / aspect, v = state[i].y + ly * state[i].size;
                        for (int c = 0; c < 4; ++c) {
                            if (born) {
                                worst = std::max(worst, std::fabs(atlas[at + c] - sample(picture, u, v, c)));
                            } else {
                                // Compared without tolerance: a tile left alone keeps its exact
                                // bytes, and the fresh noise would show even a repeated cut at the
                                // same place.
                                ASSERT_EQ(atlas[at + c], before[at + c])
                                    << label << ", frame " << frame << ": piece " << i << ", not newborn, tile "
                                    << tx << "," << ty << " changed";
                            }
                        }
                    }
            }
            before = atlas;
        }
        EXPECT_LE(worst, 2.0f) << label << ": a newborn tile against the square it was cut from";
        EXPECT_GT(newborn, 0) << label;
        // Together with the count above, this shows that both branches of the comparison were
        // really used.
        EXPECT_GT(keptLiving, 0) << label << ": some tiles kept while their pieces flew";
        debris.Release();
        debris_.pop_back();
    }
}

TEST_F(DebrisStageTest, AProgramThatDoesNotCompileIsNotRetriedUntilRelease) {
    auto sources = Debris::ProgramSources();
    // The undeclared name is a compile error, and appending it to the end leaves the shader's
    // version line and declarations intact. Only the last program is broken.
    sources.back().fragment += "\nvoid broken() { undeclared = 1.0; }\n";
    Debris& debris = Make(sources);
    const auto none = Picture([](float, float) { return 0.0f; });
    for (int attempt = 0; attempt < 3; ++attempt) {
        // The compile log goes to standard output. Each capture has to be ended by the matching
        // read before the next one starts.
        testing::internal::CaptureStdout();
        EXPECT_FALSE(Frame(debris, Empty(), none, kLeaf)) << "attempt " << attempt;
        const std::string log = testing::internal::GetCapturedStdout();
        EXPECT_TRUE(debris.ProgramsFailed());
        // The log names the program that failed.
        const std::string named = "Fragment Shader error: " + sources.back().name + ": ";
        // The error must be logged at the first attempt and at no later one, which shows that the
        // failure is remembered and not compiled again in each frame.
        EXPECT_EQ(log.find(named) != std::string::npos, attempt == 0) << log;
        EXPECT_FALSE(debris.Output().Target()) << "no target taken for a frame without debris";
        EXPECT_FALSE(debris.State(0).Exists());
    }
    // Release also forgets the failure, so a new set-up gets another try.
    debris.Release();
    EXPECT_FALSE(debris.ProgramsFailed());
    testing::internal::CaptureStdout();
    EXPECT_FALSE(Frame(debris, Empty(), none, kLeaf));
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Fragment Shader error: "), std::string::npos)
        << "tried again after the release";
}

TEST_F(DebrisStageTest, ATargetThatCannotBeMadeSkipsOnlyThatFrame) {
    Debris& debris = Make();
    // One more than the driver's limit, so the texture cannot be made on whatever machine the test
    // runs.
    const int tooWide = gpu::CurrentLimits().maxTextureSize + 1;
    {
        // The block ends the guard before Frame below makes its own.
        host_->Bind();
        gpu::HostStateGuard guard;
        EXPECT_EQ(debris.Setup(tooWide, kH), nullptr);
        EXPECT_EQ(debris.Setup(0, kH), nullptr);
    }
    // Unlike a failed program, a failed target is not remembered, so the next frame at a usable
    // size works without a release.
    EXPECT_FALSE(debris.ProgramsFailed());
    EXPECT_TRUE(Frame(debris, Empty(), Picture([](float, float) { return 0.0f; }), kLeaf));
    EXPECT_EQ(debris.Width(), kW);
}

TEST(DebrisMaterial, OptionValuesNameRows) {
    // The option is rounded to the nearest whole number with halves going up. Below 0.5 it means
    // none, 1 takes the automatic row, and from 2 on the row is the number minus 2. Thus 4.5
    // counts as 5 and gives row 3. Both ways the row is held at 9 or below, so 42 and 30 end up
    // there.
    const struct {
        float option;
        int autoRow;
        int row;
    } cases[] = {
        {0.0f, 2, -1}, {0.49f, 2, -1}, {-3.0f, 2, -1}, {0.5f, 2, 2},  {1.0f, 7, 7},   {1.0f, 42, 9},
        {2.0f, 2, 0},  {4.0f, 2, 2},   {4.5f, 2, 3},   {11.0f, 2, 9}, {11.4f, 2, 9}, {30.0f, 2, 9},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Debris::MaterialRow(c.option, c.autoRow), c.row) << c.option << " with Auto row " << c.autoRow;
    // The amount has to be strictly above 0.001, and a chosen material alone is not enough.
    EXPECT_FALSE(Debris::Wanted(1.0f, 0.001f));
    EXPECT_TRUE(Debris::Wanted(1.0f, 0.0011f));
    EXPECT_FALSE(Debris::Wanted(0.0f, 1.0f));
}

// ---- The route through the frame, on the real effect --------------------

class Ghostweave : public IMAG_Ghostweave {
public:
    // A failed ASSERT returns from this helper only. The test goes on with the parameter
    // unchanged, though it is marked as failed.
    void Set(const char* name, float value) { ASSERT_TRUE(GetParam(name)->SetValue(value)); }
};

// Two figures crossing the frame with a smooth start, a cruise and a stop:
// soft, noisy key edges, a luma texture, fresh noise every frame.
std::vector<uint8_t> Footage(int w, int h, int frame) {
    auto travel = [](float t) {  // 0..1, eased in and out
        t = std::clamp(t, 0.0f, 1.0f);
        return t * t * (3 - 2 * t);
    };
    const float t = frame / 12.0f;
    // The first figure goes from 0.2 to 0.7 in twelve frames and the second from 0.85 to 0.55 in a
    // little over nine, so the two speed up and stop at different times.
    const float cx[2] = {0.2f + 0.5f * travel(t), 0.85f - 0.3f * travel(t * 1.3f)};
    const float aspect = float(w) / float(h);
    std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float u = (x + 0.5f) / w, v = (y + 0.5f) / h;
            // The frame number shifts both arguments of the hash, so the noise is new in each
            // frame and yet the same whenever a frame is made again.
            const float noise = H21(float(x) + 0.31f * frame, float(y) + 1.7f * frame) - 0.5f;
            float a = 0;
            for (int f = 0; f < 2; ++f) {
                // An ellipse 0.165 frame heights to either side and 0.24 up and down, centred at v
                // = 0.4. The round head sits above it with a gap of about 0.06.
                const float body = std::hypot((u - cx[f]) * aspect / 0.55f, (v - 0.4f) / 0.8f) - 0.3f;
                const float head = std::hypot((u - cx[f]) * aspect, v - 0.78f) - 0.08f;
                // The minimum joins body and head into one figure and the maximum joins the two
                // figures, so where they cross the key does not add up beyond 1.
                a = std::max(a, Smooth(0.03f, -0.03f, std::min(body, head) + 0.01f * noise));
            }
            const float luma = 0.5f + 0.3f * std::sin(u * 31.0f + v * 7.0f) + 0.08f * noise;
            uint8_t* p = &px[(static_cast<size_t>(y) * w + x) * 4];
            p[0] = uint8_t(std::lround(std::clamp(luma * 0.95f, 0.0f, 1.0f) * a * 255));
            p[1] = uint8_t(std::lround(std::clamp(luma * 0.8f, 0.0f, 1.0f) * a * 255));
            p[2] = uint8_t(std::lround(std::clamp(luma * 0.6f, 0.0f, 1.0f) * a * 255));
            p[3] = uint8_t(std::lround(a * 255));
        }
    return px;
}

// Feeds Footage frame by frame through the real effect and keeps one output framebuffer per size.
// Effects stay alive until TearDown, so a test can compare several of them.
class DebrisRouteTest : public testing::Test {
protected:
    static constexpr int kW = 96;
    static constexpr int kH = 64;

    void SetUp() override { testsupport::Context(); }
    void TearDown() override {
        // Frees the OpenGL objects before the effects are destroyed. One test has shut its effect
        // down before, so DeInitGL must bear repetition.
        for (auto& e : effects_) e->DeInitGL();
        effects_.clear();
        targets_.clear();
    }

    Ghostweave& Make(int w = kW, int h = kH) {
        effects_.push_back(std::make_unique<Ghostweave>());
        EXPECT_EQ(effects_.back()->InitGL({0, 0, w, h}), ffgl::kSuccess);
        return *effects_.back();
    }

    std::vector<uint8_t> Render(Ghostweave& effect, int frame, int w = kW, int h = kH) {
        const auto picture = Footage(w, h, frame);
        const harness::Texture input = harness::Texture::FromRGBA8(w, h, picture.data());
        // Packs the size into one number, unique while heights stay below 100000: 96 by 64 becomes
        // 9600064.
        auto& target = targets_[w * 100000 + h];
        if (!target) target = std::make_unique<harness::HostFramebuffer>(w, h);
        target->Clear(0, 0, 0, 0);
        // Time advances by 1/30 s per frame number, so the numbers of one effect must rise from
        // call to call to look like running footage.
        EXPECT_EQ(harness::ProcessEffectFrame(effect, input, *target, frame / 30.0), ffgl::kSuccess);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        return target->ReadRGBA8();
    }

    std::vector<std::unique_ptr<Ghostweave>> effects_;
    std::map<int, std::unique_ptr<harness::HostFramebuffer>> targets_;
};

TEST_F(DebrisRouteTest, OffMeansTheFrameOfToday) {
    const struct {
        const char* label;
        float material, debris;
    } cases[] = {
        {"Material None, Debris 1", 0.0f, 1.0f},
        {"Material None, Debris 0.35", 0.0f, 0.35f},
        {"Material Auto, Debris 0.001", 1.0f, 0.001f},
        {"Material Sparks, Debris 0", 9.0f, 0.0f},
    };
    // An effect with untouched settings serves as the standard, rendered once and compared with
    // each case.
    Ghostweave& reference = Make();
    std::vector<std::vector<uint8_t>> today;
    for (int frame = 0; frame < 3; ++frame) today.push_back(Render(reference, frame));
    for (const auto& c : cases) {
        Ghostweave& effect = Make();
        effect.Set("Material", c.material);
        effect.Set("Debris", c.debris);
        for (int frame = 0; frame < 3; ++frame)
            EXPECT_EQ(Render(effect, frame), today[frame]) << c.label << ", frame " << frame;
        // Equal pictures alone could hide needless work, so this also checks that the stage took
        // no step and made no targets.
        EXPECT_EQ(effect.DebrisStage().FrameCount(), 0) << c.label;
        EXPECT_EQ(effect.DebrisStage().Output().Target(), nullptr) << c.label << ": main pass not redirected";
        EXPECT_FALSE(effect.DebrisStage().State(0).Exists()) << c.label;
    }
}

TEST_F(DebrisRouteTest, OnDrawsThroughTheDebrisTargetAtRenderSize) {
    // With Render_Scale at 2 the frame is rendered at three quarters of its size, 72 by 48, and
    // the stage must work at that size.
    const struct {
        float scale;
        int w, h;
    } cases[] = {{1.0f, kW, kH}, {2.0f, 72, 48}};
    for (const auto& c : cases) {
        Ghostweave& effect = Make();
        effect.Set("Material", 1.0f);
        // Just over the limit of 0.001, the smallest amount listed in the tests that turns debris
        // on.
        effect.Set("Debris", 0.0011f);
        effect.Set("Render_Scale", c.scale);
        Render(effect, 0);
        EXPECT_EQ(effect.DebrisStage().FrameCount(), 1);
        ASSERT_NE(effect.DebrisStage().Output().Target(), nullptr);
        EXPECT_EQ(effect.DebrisStage().Output().Target()->Width(), c.w);
        EXPECT_EQ(effect.DebrisStage().Output().Target()->Height(), c.h);
        EXPECT_EQ(effect.ScaledOutputStage().Target().Target(), nullptr) << "no scaled copy";
    }
}

TEST_F(DebrisRouteTest, OffAndOnResumesTheSamePiecesAndASizeChangeKeepsThemFlying) {
    Ghostweave& effect = Make();
    effect.Set("Material", 4.0f);  // Leaf Paper
    effect.Set("Debris", 1.0f);
    for (int frame = 0; frame < 8; ++frame) Render(effect, frame);
    // The state before the pause is the standard for the rest of the test, both for standing still
    // and for going on.
    const State flying = ReadState(effect.DebrisStage());
    ASSERT_GT(Living(flying), 0) << "the moving figures shed pieces";
    const int64_t frames = effect.DebrisStage().FrameCount();

    // Uses both ways of switching off: the amount at 0 for frames 8 to 10, then the amount back at
    // 1 with no material for frame 11.
    effect.Set("Debris", 0.0f);
    for (int frame = 8; frame < 11; ++frame) Render(effect, frame);
    effect.Set("Debris", 1.0f);
    effect.Set("Material", 0.0f);
    Render(effect, 11);
    EXPECT_EQ(effect.DebrisStage().FrameCount(), frames) << "the debris stood still";
    const State still = ReadState(effect.DebrisStage());
    for (int i = 0; i < Debris::kPieces; ++i)
        for (int s = 0; s < 4; ++s)
            for (int k = 0; k < 4; ++k) ASSERT_EQ(still[i].Stage(s)[k], flying[i].Stage(s)[k]) << i;

    // On again at another size: the same pieces, one step older.
    effect.Set("Material", 4.0f);
    // Noted before the step, to tell a flip between the two targets from a step that wrote
    // nothing.
    const GLuint stateTexture = effect.DebrisStage().State(0).Texture();
    effect.Resize({0, 0, 128, 64});
    Render(effect, 12, 128, 64);
    EXPECT_EQ(effect.DebrisStage().Width(), 128);
    EXPECT_EQ(effect.DebrisStage().FrameCount(), frames + 1);
    // The same pair of targets, flipped once: not made again for the new size.
    EXPECT_TRUE(effect.DebrisStage().State(0).Exists());
    EXPECT_NE(effect.DebrisStage().State(0).Texture(), stateTexture);
    const State resumed = ReadState(effect.DebrisStage());
    // Taken from the effect after the frame, because here the physics stage sets the step length
    // and not the test.
    const float dt = effect.PhysicsStage().FieldDt();
    int continued = 0;
    for (int i = 0; i < Debris::kPieces; ++i) {
        const Piece& before = flying[i];
        const Piece& after = resumed[i];
        // Leaves out slots that were empty, pieces that died in this step and slots filled again
        // by a birth, since none of these has a life that continues.
        if (before.life <= 0 || after.life <= 0 || after.spawned == 1.0f) continue;
        // One step's loss of life, and no more, shows that the pause did not age the piece. The
        // lifetime is the material's times the piece's own scale.
        EXPECT_NEAR(after.life, before.life - dt / (kDebrisMaterials[kLeaf].mLife * before.scale), 1e-5f) << i;
        ++continued;
    }
    EXPECT_GT(continued, 0);
}

TEST_F(DebrisRouteTest, CleanUpReleasesEverythingAndTheNextSetupStartsEmpty) {
    Ghostweave& effect = Make();
    effect.Set("Material", 9.0f);
    effect.Set("Debris", 1.0f);
    for (int frame = 0; frame < 6; ++frame) Render(effect, frame);
    effect.DeInitGL();
    // The second call has nothing left to free and must do no harm.
    effect.DeInitGL();
    const Debris& debris = effect.DebrisStage();
    EXPECT_FALSE(debris.State(0).Exists());
    EXPECT_FALSE(debris.Atlas().Exists());
    EXPECT_FALSE(debris.Tiles().Exists());
    EXPECT_EQ(debris.Output().Target(), nullptr);
    // The width goes back to 0 as well, so the next set-up cannot mistake the old size for a
    // current one.
    EXPECT_EQ(debris.Width(), 0);
    ASSERT_EQ(effect.InitGL({0, 0, kW, kH}), ffgl::kSuccess);
    Render(effect, 6);
    const State fresh = ReadState(debris);
    // A piece that survived from before the clean-up would be alive with its birth flag cleared,
    // which neither condition allows.
    for (const Piece& p : fresh) EXPECT_TRUE(p.life == 0.0f || p.spawned == 1.0f) << "only newborn pieces";
}

}  // namespace
