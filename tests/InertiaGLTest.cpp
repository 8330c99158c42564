// Inertia on footage-like pictures: the look rides each figure as one
// piece, lags and overshoots like a spring, and stays put where nothing
// moves. Frames come from the synthetic footage scenes (textured figures,
// soft noisy keys, new sensor noise every frame, smooth moves).
//
// A 16:9 frame costs a full 480 x 270 analysis, so each scene is run once
// per setting and shared by the tests that look at it; the checks that do
// not depend on the aspect run on a 4:1 picture (a 480 x 120 field grid).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "GLTestSupport.h"
#include "effects/IMAG_Ghostweave.h"
#include "framework/FXBase.h"
#include "harness/EffectFrame.h"
#include "harness/HostFramebuffer.h"
#include "harness/Texture.h"
#include "tests/fixtures/FootageScene.h"

namespace {

using footage::Scene;

// The host's picture: noise and key wander at about one camera pixel per
// field texel.
struct Size {
    int w, h;
};
constexpr Size kPicture{320, 180};
// What the probe draws into: small, the same 16:9 as the picture, so the
// field grid is the usual 480 x 270.
constexpr Size kOutput{192, 108};
// For checks where the aspect does not matter: a 480 x 120 field grid.
constexpr Size kWidePicture{320, 80};
constexpr Size kWideOutput{128, 32};

// Well inside a figure: further in than the key's soft edge and the
// spread of the mask field's soft channel.
constexpr double kInteriorDepth = 0.045;
// The wrapper's fade-in starts here: a low-passed displacement this short
// moves nothing.
constexpr float kFadeIn = 0.0015f;
// The first frames after the start run with the physics warming up.
constexpr int kWarmUpFrames = 3;

// Shows where the wrapper sent the effect: rg the displacement it applied
// to the sampling position (uv) as 0.5 + 10 x displacement (the wrapper
// hands on valid premultiplied colour, 0..1), b the coverage of the input
// sampled there (the look's own key, displaced as the look is), a 1.
class RidingProbe : public fx::FXBase {
public:
    RidingProbe() {
        SetupEffect(
            "void main()\n{\n"
            "    vec2 moved = (fxUV0 - i_uv) / maxUV;\n"
            "    fragColor = vec4(0.5 + moved * 10.0, srcPM(i_uv / maxUV).a, 1.0)"
            " + vec4(fieldTexel, beatClock, 0.0) * 0.0;\n"
            "}\n",
            false, 0, 0);
    }
};

struct Pixel {
    float dx, dy, coverage;
};

// The probe's output, decoded.
class Picture {
public:
    Picture(std::vector<float> data, int width) : data_(std::move(data)), width_(width) {}
    Pixel At(int x, int y) const {
        const float* p = &data_[(static_cast<size_t>(y) * width_ + x) * 4];
        return {(p[0] - 0.5f) / 10.0f, (p[1] - 0.5f) / 10.0f, p[2]};
    }
    const std::vector<float>& Data() const { return data_; }
    // The longest displacement component anywhere.
    float Largest() const {
        float m = 0.0f;
        for (size_t i = 0; i < data_.size(); i += 4)
            m = std::max({m, std::fabs(data_[i] - 0.5f) / 10.0f, std::fabs(data_[i + 1] - 0.5f) / 10.0f});
        return m;
    }

private:
    std::vector<float> data_;
    int width_;
};

// One effect instance fed a scene frame by frame at the scene's frame rate.
template <typename Effect>
class SceneRun {
public:
    // `texture` larger than `picture` pads the picture as hosts with
    // power-of-two textures do.
    SceneRun(const Scene& scene, float inertia, Size picture, Size output, Size texture = {0, 0})
        : scene_(scene), picture_(picture), output_(output),
          texture_(texture.w > 0 ? texture : picture),
          target_((testsupport::Context(), output.w), output.h, harness::PixelFormat::kRGBA32F) {
        effect_ = std::make_unique<Effect>();
        EXPECT_EQ(effect_->InitGL({0, 0, output.w, output.h}),
                  ffgl::kSuccess);
        EXPECT_TRUE(effect_->GetParam("Inertia")->SetValue(inertia));
    }
    ~SceneRun() { effect_->DeInitGL(); }

    // Frame `frame` of the scene through the effect; what the host got back.
    Picture Process(int frame) {
        const media::Image picture = footage::HostFrame(scene_, frame, picture_.w, picture_.h);
        std::vector<uint8_t> pixels(static_cast<size_t>(texture_.w) * texture_.h * 4, 0);
        for (int y = 0; y < picture_.h; ++y)
            std::copy_n(&picture.pixels[static_cast<size_t>(y) * picture_.w * 4], picture_.w * 4,
                        &pixels[static_cast<size_t>(y) * texture_.w * 4]);
        input_ = harness::Texture::FromRGBA8(texture_.w, texture_.h, pixels.data());
        target_.Clear(0, 0, 0, 0);
        // Not zero: a clock starting at zero is a case of its own.
        effect_->SetHostTime(10.0 + scene_.Seconds(frame));
        EXPECT_EQ(effect_->ProcessOpenGL(harness::EffectFrameOf(input_, target_.Fbo(), picture_.w,
                                                                picture_.h)),
                  ffgl::kSuccess);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        return Picture(target_.ReadFloats(), output_.w);
    }

    Effect& Get() { return *effect_; }

private:
    Scene scene_;
    Size picture_, output_, texture_;
    harness::HostFramebuffer target_;
    harness::Texture input_;
    std::unique_ptr<Effect> effect_;
};

// What the wrapper did to one figure in one frame.
struct Riding {
    int interior = 0;             // output pixels well inside the figure
    double meanX = 0, meanY = 0;  // mean displacement there (uv)
    double spread = 0;            // RMS deviation from that mean (uv)
    // RMS difference of the displacement between neighbouring output pixels
    // anywhere on the figure, its outline included (uv): a smooth field
    // changes little from one pixel to the next even where the body's parts
    // move differently; scattered sampling shows as ragged outlines.
    double roughness = 0;
    // Fraction of the look's own inside (the figure's inside moved by the
    // mean displacement) that the displaced key covers: a look that moves as
    // one piece has no holes, whatever the displacement.
    double lookCoverage = 1;

    double Mean() const { return std::hypot(meanX, meanY); }
};

Riding Measure(const Picture& probe, const Scene& scene, int frame, int figure) {
    const auto u = [](int x) { return (x + 0.5) / kOutput.w; };
    const auto v = [](int y) { return (y + 0.5) / kOutput.h; };
    Riding r;
    double sx = 0, sy = 0, sxx = 0;
    for (int y = 0; y < kOutput.h; ++y)
        for (int x = 0; x < kOutput.w; ++x) {
            if (scene.Distance(frame, u(x), v(y), figure) > -kInteriorDepth) continue;
            const Pixel p = probe.At(x, y);
            ++r.interior;
            sx += p.dx, sy += p.dy;
            sxx += static_cast<double>(p.dx) * p.dx + static_cast<double>(p.dy) * p.dy;
        }
    if (r.interior == 0) return r;
    r.meanX = sx / r.interior, r.meanY = sy / r.interior;
    r.spread = std::sqrt(std::max(0.0, sxx / r.interior - r.meanX * r.meanX - r.meanY * r.meanY));
    int inside = 0, held = 0;
    for (int y = 0; y < kOutput.h; ++y)
        for (int x = 0; x < kOutput.w; ++x) {
            if (scene.Distance(frame, u(x) - r.meanX, v(y) - r.meanY, figure) > -kInteriorDepth) continue;
            ++inside;
            held += probe.At(x, y).coverage >= 0.5f ? 1 : 0;
        }
    if (inside > 0) r.lookCoverage = static_cast<double>(held) / inside;
    double steps = 0, stepSquares = 0;
    for (int y = 0; y + 1 < kOutput.h; ++y)
        for (int x = 0; x + 1 < kOutput.w; ++x) {
            if (scene.Distance(frame, u(x), v(y), figure) > 0.0) continue;
            const Pixel p = probe.At(x, y);
            for (const Pixel& n : {probe.At(x + 1, y), probe.At(x, y + 1)}) {
                stepSquares += static_cast<double>(n.dx - p.dx) * (n.dx - p.dx) +
                               static_cast<double>(n.dy - p.dy) * (n.dy - p.dy);
                ++steps;
            }
        }
    if (steps > 0) r.roughness = std::sqrt(stepSquares / steps);
    return r;
}

// Every frame of a scene through the probe, measured per figure.
struct SceneRide {
    Scene scene;
    float inertia = 0;
    std::vector<std::vector<Riding>> frames;  // [frame][figure]
    std::vector<float> largest;               // [frame] longest displacement component anywhere
};

SceneRide Ride(const Scene& scene, float inertia) {
    SceneRun<RidingProbe> run(scene, inertia, kPicture, kOutput);
    SceneRide ride{scene, inertia, {}, {}};
    for (int frame = 0; frame < scene.frameCount; ++frame) {
        const Picture probe = run.Process(frame);
        std::vector<Riding> figures;
        for (int f = 0; f < static_cast<int>(scene.figures.size()); ++f)
            figures.push_back(Measure(probe, scene, frame, f));
        ride.frames.push_back(figures);
        ride.largest.push_back(probe.Largest());
    }
    return ride;
}

// The runs the tests share, made on first use: a strolling figure at the
// default "Inertia" 1, two figures walking apart at 2, a standing noisy
// figure at 2.
Scene Shortened(Scene scene, int frames) {
    scene.frameCount = frames;
    return scene;
}

const SceneRide& SharedRide(const std::string& name) {
    static std::map<std::string, SceneRide> rides;
    auto found = rides.find(name);
    if (found != rides.end()) return found->second;
    SceneRide ride;
    // Both walks stop at 1.25 s; the spring's swing past the figure peaks
    // within 0.25 s of that.
    if (name == "walker I1") ride = Ride(Shortened(footage::Walker(), 46), 1.0f);
    else if (name == "apart I2") ride = Ride(Shortened(footage::Apart(), 46), 2.0f);
    else if (name == "still I2") ride = Ride(footage::Still(), 2.0f);
    else ADD_FAILURE() << "no shared run " << name;
    return rides.emplace(name, std::move(ride)).first->second;
}

struct OnePiece {
    double typicalRatio = 0, worstRatio = 0;  // spread / mean where displaced
    double worstRoughness = 0;                // roughness / mean where displaced
    double worstCoverage = 1;
    int displaced = 0;                        // frames with a displacement past the fade-in
};

OnePiece OnePieceOf(const SceneRide& ride, int figure) {
    OnePiece o;
    double sum = 0;
    for (size_t frame = kWarmUpFrames; frame < ride.frames.size(); ++frame) {
        const Riding& r = ride.frames[frame][figure];
        o.worstCoverage = std::min(o.worstCoverage, r.lookCoverage);
        // The spread means something only where the wrapper's fade-in is
        // complete.
        if (r.Mean() < 0.005 * ride.inertia) continue;
        const double ratio = r.spread / r.Mean();
        o.worstRoughness = std::max(o.worstRoughness, r.roughness / r.Mean());
        sum += ratio;
        o.worstRatio = std::max(o.worstRatio, ratio);
        ++o.displaced;
    }
    if (o.displaced) o.typicalRatio = sum / o.displaced;
    return o;
}

// The look's mean displacement along the figure's own direction of travel:
// its most negative value while the figure speeds up (lag) and its most
// positive from the start of the slow-down on (overshoot).
struct Swing {
    double lag = 0, overshoot = 0;
};

Swing SwingOf(const SceneRide& ride, int figure) {
    const footage::Move& move = ride.scene.figures[figure].move;
    const double direction = move.distanceX > 0 ? 1.0 : -1.0;
    Swing s;
    for (size_t frame = kWarmUpFrames; frame < ride.frames.size(); ++frame) {
        const double seconds = ride.scene.Seconds(static_cast<int>(frame));
        // The look is drawn at its pixel minus the displacement: a negative
        // displacement along the travel shows it behind the figure.
        const double along = ride.frames[frame][figure].meanX * direction;
        if (seconds > move.start && seconds < move.start + move.speedUp) s.lag = std::min(s.lag, along);
        if (seconds > move.Stop() - move.slowDown) s.overshoot = std::max(s.overshoot, along);
    }
    return s;
}

const struct {
    const char* ride;
    int figure;
} kMovingFigures[] = {{"walker I1", 0}, {"apart I2", 0}, {"apart I2", 1}};

// One test for both properties: CTest runs each test in a process of its
// own, and the two scenes are the expensive part.
TEST(InertiaOnFootage, EachLookRidesItsOwnFigureAsOnePieceLaggingThenOvershooting) {
    // In the two-figure scene the figures walk apart: each look must lag
    // and overshoot along its own figure's direction, not a shared one.
    for (const auto& c : kMovingFigures) {
        SCOPED_TRACE(std::string(c.ride) + ", figure " + std::to_string(c.figure));
        const SceneRide& ride = SharedRide(c.ride);
        const OnePiece o = OnePieceOf(ride, c.figure);
        ASSERT_GT(o.displaced, 5) << "the look must be displaced while the figure moves";
        EXPECT_LT(o.typicalRatio, 0.5) << "typical spread of the displacement inside the figure vs its mean";
        EXPECT_LT(o.worstRatio, 1.0) << "worst spread of the displacement inside the figure vs its mean";
        EXPECT_LT(o.worstRoughness, 0.18) << "worst change of the displacement from pixel to pixel vs its mean";
        EXPECT_GE(o.worstCoverage, 0.97) << "the look keeps its inside: no holes";
        const Swing s = SwingOf(ride, c.figure);
        EXPECT_LT(s.lag, -0.004 * ride.inertia) << "behind the figure while it speeds up";
        EXPECT_GT(s.overshoot, 0.003 * ride.inertia) << "past the figure when it stops";
    }
}

TEST(InertiaOnFootage, AStandingFigureWithSensorNoiseDoesNotCrawl) {
    // Only the noise on colour and key changes, and the key's outline
    // wanders. Nothing may move by as much as the displacement at which the
    // wrapper's fade-in starts.
    const SceneRide& ride = SharedRide("still I2");
    for (size_t frame = kWarmUpFrames; frame < ride.largest.size(); ++frame)
        EXPECT_LT(ride.largest[frame], kFadeIn) << "frame " << frame;
}

// The walk on a wide picture, at the same field texels per frame as on a
// 16:9 one: the aspect changes where the figure lies on the field grid, not
// whether anything may move.
Scene WideWalker() {
    Scene scene = footage::Walker();
    scene.aspect = 4.0;
    scene.figures[0].move.distanceX *= 4.0 / (16.0 / 9.0);
    return scene;
}

TEST(InertiaOnFootage, InertiaZeroMovesNothing) {
    // Through the start of the walk, where the spring is driven hardest.
    const Scene walker = WideWalker();
    SceneRun<RidingProbe> run(walker, 0.0f, kWidePicture, kWideOutput);
    for (int frame = 0; frame < 20; ++frame) ASSERT_EQ(run.Process(frame).Largest(), 0.0f) << "frame " << frame;
}

TEST(InertiaOnFootage, TheLookAtRestIsUnchangedByInertia) {
    // A figure that does not move leaves the physics field at rest: the main
    // pass must then draw exactly what it draws without inertia.
    Scene rest = WideWalker();
    rest.figures[0].move.distanceX = 0.0;
    rest.colourNoise = rest.keyNoise = rest.edgeWander = 0.0;
    // In a padded texture, so the wrapper's coordinates are not the
    // picture's (maxUV is not 1).
    const Size texture{347, 97};
    SceneRun<IMAG_Ghostweave> without(rest, 0.0f, kWidePicture, kWideOutput, texture);
    SceneRun<IMAG_Ghostweave> with(rest, 2.0f, kWidePicture, kWideOutput, texture);
    for (int frame = 0; frame < 4; ++frame)
        ASSERT_EQ(without.Process(frame).Data(), with.Process(frame).Data()) << "frame " << frame;
}

// A riding probe whose low-passed displacement is set by the test: the
// inertia field is filled with `push` after the analysis has made it.
class PushedRidingProbe : public RidingProbe {
public:
    float push[4] = {0.0f, 0.0f, 0.0f, 0.0f};

protected:
    void AfterAnalysis() override {
        GLint previous = 0;
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previous);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, StageOf<fx::Physics>().InertiaField().Framebuffer());
        glClearBufferfv(GL_COLOR, 0, push);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(previous));
    }
};

// However far the body's displacement goes, the look moves at most 0.02 of
// the picture per unit of "Inertia", in the displacement's own direction;
// below that it moves by the displacement itself.
TEST(InertiaCap, TheLookMovesAtMostTwoHundredthsPerUnitOfInertia) {
    const struct {
        float push[2];
        float inertia;
        float moved[2];
    } cases[] = {
        {{0.3f, 0.0f}, 1.5f, {0.03f, 0.0f}},
        {{0.0f, -0.5f}, 2.0f, {0.0f, -0.04f}},
        {{0.3f, 0.4f}, 1.0f, {0.012f, 0.016f}},
        {{0.006f, 0.008f}, 1.0f, {0.006f, 0.008f}},
        {{0.006f, 0.008f}, 0.5f, {0.003f, 0.004f}},
    };
    for (const auto& c : cases) {
        SceneRun<PushedRidingProbe> run(WideWalker(), c.inertia, kWidePicture, kWideOutput);
        run.Get().push[0] = c.push[0];
        run.Get().push[1] = c.push[1];
        const Pixel p = run.Process(0).At(kWideOutput.w / 2, kWideOutput.h / 2);
        // Half-float displacement, float output.
        EXPECT_NEAR(p.dx, c.moved[0], 2e-5f) << c.push[0] << ", " << c.push[1] << " at " << c.inertia;
        EXPECT_NEAR(p.dy, c.moved[1], 2e-5f) << c.push[0] << ", " << c.push[1] << " at " << c.inertia;
    }
}

// An effect that places the motion itself: rg 0.5 + 10 x inertiaP at the
// pixel, with the spring's displacement set by the test after the analysis.
class PushedInertiaPProbe : public fx::FXBase {
public:
    float push[2] = {0.0f, 0.0f};

    PushedInertiaPProbe() {
        SetupEffect(
            "void main()\n{\n"
            "    fragColor = vec4(0.5 + inertiaP(i_uv / maxUV) * 10.0, 0.0, 1.0);\n"
            "}\n",
            false, 0, 0);
    }

protected:
    void AfterAnalysis() override {
        GLint previous = 0;
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previous);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, StageOf<fx::Physics>().PhysField().Framebuffer());
        const float phys[4] = {0.0f, 0.0f, push[0], push[1]};
        glClearBufferfv(GL_COLOR, 0, phys);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(previous));
    }
};

// A host may send "Inertia" beyond its 0..2: both ways an effect rides the
// body (moved as a whole by the wrapper, or placing the motion itself with
// inertiaP) then move exactly as far as at 2.
TEST(InertiaCap, InertiaBeyondTwoMovesBothWaysAsTwoDoes) {
    const float push[2] = {0.003f, -0.002f};
    auto wrapper = [&](float inertia) {
        SceneRun<PushedRidingProbe> run(WideWalker(), inertia, kWidePicture, kWideOutput);
        std::copy_n(push, 2, run.Get().push);
        const Pixel p = run.Process(0).At(kWideOutput.w / 2, kWideOutput.h / 2);
        return std::vector<float>{p.dx, p.dy};
    };
    auto own = [&](float inertia) {
        SceneRun<PushedInertiaPProbe> run(WideWalker(), inertia, kWidePicture, kWideOutput);
        std::copy_n(push, 2, run.Get().push);
        const Pixel p = run.Process(0).At(kWideOutput.w / 2, kWideOutput.h / 2);
        return std::vector<float>{p.dx, p.dy};
    };
    EXPECT_EQ(wrapper(2.5f), wrapper(2.0f));
    EXPECT_EQ(own(2.5f), own(2.0f));
    // Each place does move with "Inertia" below the cap.
    EXPECT_NE(wrapper(1.0f), wrapper(2.0f));
    EXPECT_NE(own(1.0f), own(2.0f));
}

// ---------------------------------------------------------------------------
// Figures for the record and pictures to look at: printed or written, not
// checked. Run with --gtest_also_run_disabled_tests.

TEST(InertiaMeasure, DISABLED_Report) {
    for (const char* name : {"walker I1", "apart I2"}) {
        const SceneRide& ride = SharedRide(name);
        for (size_t f = 0; f < ride.scene.figures.size(); ++f) {
            const OnePiece o = OnePieceOf(ride, static_cast<int>(f));
            const Swing s = SwingOf(ride, static_cast<int>(f));
            std::printf("%s figure %zu: spread/mean typical %.3f worst %.3f (%d frames displaced), "
                        "roughness/mean worst %.3f, look coverage worst %.3f, lag %+.4f, overshoot %+.4f\n",
                        name, f, o.typicalRatio, o.worstRatio, o.displaced, o.worstRoughness,
                        o.worstCoverage, s.lag, s.overshoot);
        }
    }
    const SceneRide& still = SharedRide("still I2");
    std::printf("still I2: largest displacement %.5f\n",
                *std::max_element(still.largest.begin() + kWarmUpFrames, still.largest.end()));
}

// Reads a whole field target.
std::vector<float> ReadField(const gpu::RenderTarget& target) {
    std::vector<float> v(static_cast<size_t>(target.Width()) * target.Height() * 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, target.Framebuffer());
    glReadPixels(0, 0, target.Width(), target.Height(), GL_RGBA, GL_FLOAT, v.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    return v;
}

// Frame by frame: the figure's true speed against the velocity the physics
// field holds inside it, the spring's and the inertia field's displacement
// there and their largest anywhere, and what the wrapper applied. Scene,
// setting and a speed factor from FX_TRACE_SCENE, FX_TRACE_INERTIA and
// FX_TRACE_SPEED.
TEST(InertiaMeasure, DISABLED_Trace) {
    const char* name = std::getenv("FX_TRACE_SCENE");
    Scene scene = footage::SceneNamed(name ? name : "walker");
    const char* inertiaText = std::getenv("FX_TRACE_INERTIA");
    const float inertia = inertiaText ? static_cast<float>(std::atof(inertiaText)) : 1.0f;
    if (const char* speed = std::getenv("FX_TRACE_SPEED"))
        for (auto& f : scene.figures) f.move.distanceX *= std::atof(speed);
    SceneRun<RidingProbe> run(scene, inertia, kPicture, kOutput);
    for (int frame = 0; frame < scene.frameCount; ++frame) {
        const auto start = std::chrono::steady_clock::now();
        const Picture probe = run.Process(frame);
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        const fx::Physics& physics = run.Get().StageOf<fx::Physics>();
        const std::vector<float> phys = ReadField(physics.PhysField());
        const std::vector<float> smooth = ReadField(physics.InertiaField());
        const int w = physics.PhysField().Width(), h = physics.PhysField().Height();
        const int iw = physics.InertiaField().Width(), ih = physics.InertiaField().Height();
        double n = 0, vx = 0, dx = 0, ix = 0, vMax = 0, dMax = 0, iMax = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const float* p = &phys[(static_cast<size_t>(y) * w + x) * 4];
                const float* q = &smooth[(static_cast<size_t>(y * ih / h) * iw + x * iw / w) * 4];
                vMax = std::max(vMax, static_cast<double>(std::hypot(p[0], p[1])));
                dMax = std::max(dMax, static_cast<double>(std::hypot(p[2], p[3])));
                iMax = std::max(iMax, static_cast<double>(std::hypot(q[0], q[1])));
                if (scene.Distance(frame, (x + 0.5) / w, (y + 0.5) / h, 0) < -kInteriorDepth)
                    vx += p[0], dx += p[2], ix += q[0], ++n;
            }
        n = std::max(n, 1.0);
        const footage::Move& move = scene.figures[0].move;
        const double trueVx = move.distanceX * move.Rate(scene.Seconds(frame)) / scene.aspect;
        const Riding r = Measure(probe, scene, frame, 0);
        std::printf("f%02d %4.0f ms  vx true %+.3f inside %+.3f max %.3f | D inside %+.4f max %.4f | "
                    "low-passed inside %+.4f max %.4f | applied %+.4f %+.4f spread %.4f coverage %.3f max %.4f\n",
                    frame, ms, trueVx, vx / n, vMax, dx / n, dMax, ix / n, iMax, r.meanX, r.meanY, r.spread,
                    r.lookCoverage, probe.Largest());
    }
}

}  // namespace
