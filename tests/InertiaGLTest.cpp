// Inertia on footage-like pictures: the look rides each figure as one
// piece, lags and overshoots like a spring, and stays put where nothing
// moves. Frames come from the synthetic footage scenes (textured figures,
// soft noisy keys, new sensor noise every frame, smooth moves).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "GLTestSupport.h"
#include "effects/IMAG_Ghostweave.h"
#include "framework/FXBase.h"
#include "harness/HostFramebuffer.h"
#include "harness/Texture.h"
#include "tests/fixtures/FootageScene.h"

namespace {

using footage::Scene;

// 16:9, so the field grid is the usual 480 x 270 whatever the picture size.
constexpr int kW = 192;
constexpr int kH = 108;
// Well inside a figure: further in than the key's soft edge and the
// spread of the mask field's soft channel.
constexpr double kInteriorDepth = 0.045;
// The wrapper's fade-in starts here: below it nothing is displaced.
constexpr float kFadeIn = 0.0015f;

// Shows where the wrapper sent the effect: rg the displacement it applied
// to the sampling position (uv), b the coverage of the input sampled there
// (the look's own key, displaced as the look is), a 1.
class RidingProbe : public fx::FXBase {
public:
    RidingProbe() {
        SetupEffect(
            "void main()\n{\n"
            "    vec2 moved = (fxUV0 - i_uv) / maxUV;\n"
            "    fragColor = vec4(moved, srcPM(i_uv / maxUV).a, 1.0) + vec4(fieldTexel, beatClock, 0.0) * 0.0;\n"
            "}\n",
            false, 0, 0);
    }
};

struct Pixel {
    float r, g, b, a;
};

class Picture {
public:
    explicit Picture(std::vector<float> data) : data_(std::move(data)) {}
    Pixel At(int x, int y) const {
        const float* p = &data_[(static_cast<size_t>(y) * kW + x) * 4];
        return {p[0], p[1], p[2], p[3]};
    }
    const std::vector<float>& Data() const { return data_; }

private:
    std::vector<float> data_;
};

// One effect instance fed a scene frame by frame at the scene's frame rate.
template <typename Effect>
class SceneRun {
public:
    SceneRun(const Scene& scene, float inertia, std::initializer_list<std::pair<const char*, float>> settings = {})
        : scene_(scene), target_((testsupport::Context(), kW), kH, harness::PixelFormat::kRGBA32F) {
        effect_ = std::make_unique<Effect>();
        EXPECT_EQ(effect_->InitGL({0, 0, kW, kH}), ffgl::kSuccess);
        Set("Inertia", inertia);
        for (const auto& s : settings) Set(s.first, s.second);
    }
    ~SceneRun() { effect_->DeInitGL(); }

    void Set(const char* name, float value) { EXPECT_TRUE(effect_->GetParam(name)->SetValue(value)) << name; }

    // Frame `frame` of the scene through the effect; the host's picture.
    Picture Process(int frame) {
        const media::Image picture = footage::HostFrame(scene_, frame, kW, kH);
        input_ = harness::Texture::FromRGBA8(kW, kH, picture.pixels.data());
        target_.Clear(0, 0, 0, 0);
        ffglqs::FrameData data;
        const FFGLTexture r = input_.Record();
        data.inputs.push_back(ffglqs::TextureRecord{r.width, r.height, r.hardwareWidth, r.hardwareHeight, r.handle});
        data.hostFbo = target_.Fbo();
        // Not zero: a clock starting at zero is a case of its own.
        effect_->SetHostTime(10.0 + scene_.Seconds(frame));
        EXPECT_EQ(effect_->ProcessOpenGL(data), ffgl::kSuccess);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        return Picture(target_.ReadFloats());
    }

    Effect& Get() { return *effect_; }

private:
    Scene scene_;
    harness::HostFramebuffer target_;
    harness::Texture input_;
    std::unique_ptr<Effect> effect_;
};

double U(int x) { return (x + 0.5) / kW; }
double V(int y) { return (y + 0.5) / kH; }

// What the wrapper did to one figure in one frame.
struct Riding {
    int interior = 0;         // pixels well inside the figure
    double meanX = 0, meanY = 0;  // mean displacement there (uv)
    double spread = 0;        // RMS deviation from that mean (uv)
    double coverage = 0;      // fraction of those pixels the displaced key still covers
    double lookX = 0;         // alpha centroid of the displaced key (picture heights)
    double figureX = 0;       // alpha centroid of the clean key (picture heights)
    // Fraction of the look's own inside (the figure's inside moved by the
    // mean displacement) that the displaced key covers: a look that moves as
    // one piece has no holes, whatever the displacement.
    double lookCoverage = 1;

    double Mean() const { return std::hypot(meanX, meanY); }
};

Riding Measure(const Picture& probe, const Scene& scene, int frame, int figure) {
    Riding r;
    double sx = 0, sy = 0, sxx = 0, covered = 0;
    double lookW = 0, lookSum = 0, figW = 0, figSum = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const double d = scene.Distance(frame, U(x), V(y), figure);
            const double own = scene.Distance(frame, U(x), V(y));
            const Pixel p = probe.At(x, y);
            // Centroids over the neighbourhood that belongs to this figure.
            if (d <= own + 1e-9 && d < 0.12) {
                const double px = U(x) * scene.aspect;
                lookW += p.b, lookSum += p.b * px;
                const double a = scene.CleanAlpha(frame, U(x), V(y));
                figW += a, figSum += a * px;
            }
            if (d > -kInteriorDepth) continue;
            ++r.interior;
            sx += p.r, sy += p.g;
            sxx += static_cast<double>(p.r) * p.r + static_cast<double>(p.g) * p.g;
            covered += p.b >= 0.5f ? 1.0 : 0.0;
        }
    if (r.interior == 0) return r;
    r.meanX = sx / r.interior, r.meanY = sy / r.interior;
    r.spread = std::sqrt(std::max(0.0, sxx / r.interior - r.meanX * r.meanX - r.meanY * r.meanY));
    r.coverage = covered / r.interior;
    r.lookX = lookSum / std::max(lookW, 1e-9);
    r.figureX = figSum / std::max(figW, 1e-9);
    int inside = 0, held = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            if (scene.Distance(frame, U(x) - r.meanX, V(y) - r.meanY, figure) > -kInteriorDepth) continue;
            ++inside;
            held += probe.At(x, y).b >= 0.5f ? 1 : 0;
        }
    if (inside > 0) r.lookCoverage = static_cast<double>(held) / inside;
    return r;
}

float MaxAbsDisplacement(const Picture& probe) {
    float m = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) m = std::max({m, std::fabs(probe.At(x, y).r), std::fabs(probe.At(x, y).g)});
    return m;
}

// Every frame of a scene through the probe, measured per figure.
struct SceneRide {
    std::vector<std::vector<Riding>> frames;  // [frame][figure]
    std::vector<float> largest;               // [frame] largest displacement component anywhere
};

SceneRide Ride(const Scene& scene, float inertia) {
    SceneRun<RidingProbe> run(scene, inertia);
    SceneRide ride;
    for (int frame = 0; frame < scene.frameCount; ++frame) {
        const Picture probe = run.Process(frame);
        std::vector<Riding> figures;
        for (int f = 0; f < static_cast<int>(scene.figures.size()); ++f)
            figures.push_back(Measure(probe, scene, frame, f));
        ride.frames.push_back(figures);
        ride.largest.push_back(MaxAbsDisplacement(probe));
    }
    return ride;
}

// The first frames after the start run with the physics warming up.
constexpr int kWarmUpFrames = 3;

TEST(InertiaOnFootage, EachFigureRidesItsOwnBodyAsOnePiece) {
    const struct {
        Scene scene;
        float inertia;
    } cases[] = {{footage::Walker(), 2.0f}, {footage::Apart(), 2.0f}, {footage::Apart(), 1.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scene.name + " at Inertia " + std::to_string(c.inertia));
        const SceneRide ride = Ride(c.scene, c.inertia);
        for (size_t f = 0; f < c.scene.figures.size(); ++f) {
            const footage::Figure& figure = c.scene.figures[f];
            const double direction = figure.move.distanceX > 0 ? 1.0 : -1.0;
            double ratioSum = 0, worstRatio = 0, lag = 0, worstCoverage = 1;
            int moving = 0;
            for (int frame = kWarmUpFrames; frame < c.scene.frameCount; ++frame) {
                const Riding& r = ride.frames[frame][f];
                worstCoverage = std::min(worstCoverage, r.lookCoverage);
                const double seconds = c.scene.Seconds(frame);
                if (seconds > figure.move.start && seconds < figure.move.start + figure.move.speedUp)
                    lag = std::min(lag, r.meanX * direction);
                // The spread means something only where the wrapper's fade-in
                // is complete.
                if (r.Mean() < 0.005 * c.inertia) continue;
                const double ratio = r.spread / r.Mean();
                ratioSum += ratio;
                worstRatio = std::max(worstRatio, ratio);
                ++moving;
            }
            SCOPED_TRACE("figure " + std::to_string(f));
            ASSERT_GT(moving, 3) << "the look must be displaced while the figure moves";
            EXPECT_LT(ratioSum / moving, 0.75) << "typical spread of the displacement inside the figure vs its mean";
            EXPECT_LT(worstRatio, 1.25) << "worst spread of the displacement inside the figure vs its mean";
            EXPECT_GE(worstCoverage, 0.97) << "the look keeps its inside: no holes";
            EXPECT_LT(lag, -0.004) << "each look lags behind its own figure as it sets off";
        }
    }
}

TEST(InertiaOnFootage, TheLookLagsThenOvershootsLikeASpring) {
    const Scene walker = footage::Walker();
    const footage::Move& move = walker.figures[0].move;
    // At Inertia 1 the stop's overshoot on this walk stays below the
    // wrapper's fade-in; only its lag shows.
    const struct {
        float inertia;
        bool overshootShows;
    } cases[] = {{1.0f, false}, {2.0f, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE("Inertia " + std::to_string(c.inertia));
        const SceneRide ride = Ride(walker, c.inertia);
        double lag = 0, overshoot = 0;
        for (int frame = kWarmUpFrames; frame < walker.frameCount; ++frame) {
            const double seconds = walker.Seconds(frame);
            const double x = ride.frames[frame][0].meanX;
            if (seconds > move.start && seconds < move.start + move.speedUp) lag = std::min(lag, x);
            if (seconds > move.Stop() - move.slowDown && seconds < move.Stop() + 0.6)
                overshoot = std::max(overshoot, x);
        }
        // The look is drawn at its pixel minus the displacement: a negative
        // x displacement shows it left of (behind) the walker going right.
        EXPECT_LT(lag, -0.002 * c.inertia) << "behind the figure while it speeds up";
        if (c.overshootShows) EXPECT_GT(overshoot, 0.002 * c.inertia) << "past the figure when it stops";
    }
}

TEST(InertiaOnFootage, NothingMovesWithInertiaZero) {
    const SceneRide ride = Ride(footage::Walker(), 0.0f);
    for (size_t frame = 0; frame < ride.largest.size(); ++frame)
        ASSERT_EQ(ride.largest[frame], 0.0f) << "frame " << frame;
}

// How much the look's key flickers along a still figure's outline over
// time: the mean over outline pixels of each pixel's deviation in time.
double OutlineFlicker(const Scene& scene, float inertia) {
    SceneRun<RidingProbe> run(scene, inertia);
    std::vector<double> sum(kW * kH, 0.0), sum2(kW * kH, 0.0);
    int n = 0;
    for (int frame = 0; frame < scene.frameCount; ++frame) {
        const Picture probe = run.Process(frame);
        if (frame < 5) continue;
        for (int i = 0; i < kW * kH; ++i) {
            const double a = probe.Data()[i * 4 + 2];
            sum[i] += a, sum2[i] += a * a;
        }
        ++n;
    }
    double deviation = 0;
    int outline = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            if (std::fabs(scene.Distance(0, U(x), V(y))) > 0.012) continue;
            const int i = y * kW + x;
            deviation += std::sqrt(std::max(0.0, sum2[i] / n - (sum[i] / n) * (sum[i] / n)));
            ++outline;
        }
    return deviation / outline;
}

TEST(InertiaOnFootage, AStillFigureWithSensorNoiseDoesNotCrawl) {
    // Only the noise on colour and key changes. The key's own flicker is
    // there at any setting; inertia must not add a wandering outline to it.
    const Scene still = footage::Still();
    const double own = OutlineFlicker(still, 0.0f);
    const double riding = OutlineFlicker(still, 2.0f);
    EXPECT_LT(riding, own * 1.1) << "outline flicker at Inertia 2 against Inertia 0";
}

TEST(InertiaOnFootage, TheLookAtRestIsUnchangedByInertia) {
    // A figure that does not move leaves the physics field at rest: the main
    // pass must then draw exactly what it draws without inertia.
    Scene rest = footage::Still();
    rest.colourNoise = rest.keyNoise = rest.edgeWander = 0.0;
    SceneRun<IMAG_Ghostweave> without(rest, 0.0f);
    SceneRun<IMAG_Ghostweave> with(rest, 2.0f);
    for (int frame = 0; frame < 6; ++frame) {
        const Picture a = without.Process(frame);
        const Picture b = with.Process(frame);
        ASSERT_EQ(a.Data(), b.Data()) << "frame " << frame;
    }
}

// ---------------------------------------------------------------------------
// Figures for the record: printed, not checked. Run with
// --gtest_also_run_disabled_tests.

// Displacement as colour (x in red, y in green, 0 at mid grey, +-0.04 full
// scale) beside the displaced key, for looking at by eye.
void Dump(const Picture& probe, const std::string& path) {
    media::Image image(kW * 2, kH);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const Pixel p = probe.At(x, y);
            uint8_t* d = image.Pixel(x, kH - 1 - y);
            d[0] = static_cast<uint8_t>(std::clamp(128.0f + p.r * 3200.0f, 0.0f, 255.0f));
            d[1] = static_cast<uint8_t>(std::clamp(128.0f + p.g * 3200.0f, 0.0f, 255.0f));
            d[2] = 128, d[3] = 255;
            uint8_t* k = image.Pixel(kW + x, kH - 1 - y);
            k[0] = k[1] = k[2] = static_cast<uint8_t>(std::clamp(p.b * 255.0f, 0.0f, 255.0f));
            k[3] = 255;
        }
    media::SavePng(image, path);
}

TEST(InertiaMeasure, DISABLED_Dump) {
    const char* folder = std::getenv("FX_INERTIA_DUMP");
    if (!folder) GTEST_SKIP();
    for (const Scene& scene : {footage::Walker(), footage::Still()}) {
        SceneRun<RidingProbe> run(scene, 2.0f);
        for (int frame = 0; frame < std::min(scene.frameCount, 60); ++frame) {
            const Picture probe = run.Process(frame);
            if (frame % 6 != 0) continue;
            Dump(probe, std::string(folder) + "/" + scene.name + "_" + std::to_string(frame) + ".png");
            // The physics field's velocity, same colours at 1 uv/s full scale.
            const gpu::RenderTarget& phys = run.Get().PhysicsStage().PhysField();
            std::vector<float> v(static_cast<size_t>(phys.Width()) * phys.Height() * 4);
            glBindFramebuffer(GL_READ_FRAMEBUFFER, phys.Framebuffer());
            glReadPixels(0, 0, phys.Width(), phys.Height(), GL_RGBA, GL_FLOAT, v.data());
            glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
            media::Image image(phys.Width(), phys.Height());
            for (int y = 0; y < phys.Height(); ++y)
                for (int x = 0; x < phys.Width(); ++x) {
                    const float* p = &v[(static_cast<size_t>(y) * phys.Width() + x) * 4];
                    uint8_t* d = image.Pixel(x, phys.Height() - 1 - y);
                    d[0] = static_cast<uint8_t>(std::clamp(128.0f + p[0] * 128.0f, 0.0f, 255.0f));
                    d[1] = static_cast<uint8_t>(std::clamp(128.0f + p[1] * 128.0f, 0.0f, 255.0f));
                    d[2] = 128, d[3] = 255;
                }
            media::SavePng(image, std::string(folder) + "/vel_" + scene.name + "_" + std::to_string(frame) + ".png");
        }
    }
}

TEST(InertiaMeasure, DISABLED_Report) {
    for (float inertia : {1.0f, 2.0f})
        for (const Scene& scene : {footage::Walker(), footage::Apart()}) {
            SceneRun<RidingProbe> run(scene, inertia);
            double worstRatio = 0, sumRatio = 0, worstCoverage = 1, sumCoverage = 0;
            int counted = 0;
            for (int frame = 0; frame < scene.frameCount; ++frame) {
                const Picture probe = run.Process(frame);
                for (int f = 0; f < static_cast<int>(scene.figures.size()); ++f) {
                    const Riding r = Measure(probe, scene, frame, f);
                    if (frame >= 3) {
                        worstCoverage = std::min(worstCoverage, r.coverage);
                        sumCoverage += r.coverage;
                    }
                    if (r.Mean() > 0.005 * inertia) {
                        const double ratio = r.spread / r.Mean();
                        worstRatio = std::max(worstRatio, ratio);
                        sumRatio += ratio;
                        ++counted;
                    }
                    if (f == 0 && scene.figures.size() == 1)
                        std::printf("  %s I%.0f f%02d mean %+.4f %+.4f spread %.4f cov %.3f lag %+.4f\n",
                                    scene.name.c_str(), inertia, frame, r.meanX, r.meanY, r.spread, r.coverage,
                                    r.lookX - r.figureX);
                    if (scene.figures.size() == 2 && (frame % 5 == 0))
                        std::printf("  %s I%.0f f%02d fig%d mean %+.4f %+.4f spread %.4f cov %.3f\n",
                                    scene.name.c_str(), inertia, frame, f, r.meanX, r.meanY, r.spread,
                                    r.coverage);
                }
            }
            const int frames = scene.frameCount - 3;
            std::printf("%s Inertia %.0f: spread/mean worst %.3f mean %.3f (%d frames moving); interior coverage worst %.3f mean %.3f\n",
                        scene.name.c_str(), inertia, worstRatio, counted ? sumRatio / counted : 0.0, counted,
                        worstCoverage, sumCoverage / (frames * scene.figures.size()));
        }
    // A still figure: displacement anywhere, and how much its displaced
    // key flickers along the outline compared with no inertia.
    const Scene still = footage::Still();
    const double own = OutlineFlicker(still, 0.0f);
    for (float inertia : {1.0f, 2.0f}) {
        const SceneRide ride = Ride(still, inertia);
        const float worst = *std::max_element(ride.largest.begin() + kWarmUpFrames, ride.largest.end());
        std::printf("still Inertia %.0f: max |displacement| %.5f, outline flicker x%.2f of Inertia 0\n", inertia,
                    worst, OutlineFlicker(still, inertia) / own);
    }
}

}  // namespace
