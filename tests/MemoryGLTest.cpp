// Effect memory through an effect that opts into all of it (MemoryProbe):
// echo frames, the pre-pass and three state passes per frame, read back
// from the main pass's bands and from the memory targets themselves.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "EffectFrames.h"
#include "GLHooks.h"
#include "GLTestSupport.h"
#include "harness/HostFramebuffer.h"
#include "harness/Texture.h"
#include "plugins/MemoryProbe.h"

namespace {

using testprobes::MemoryProbe;

// Even small numbers keep the derived sizes whole: the echo frames come out at 32 x 16, three
// quarters at 48 x 24, and each of the eight bands across the picture is 8 pixels wide.
constexpr int kWidth = 64;
constexpr int kHeight = 32;

using RGBA = testsupport::Texel;
using testsupport::ReadTexel;

const fx::EffectMemory& MemoryOf(const fx::FXBase& effect) {
    return effect.StageOf<fx::EffectMemory>();
}

// Each test starts an effect, draws numbered pictures through Frame at host times it chooses, then
// decodes the bands of the last frame. The host framebuffer and its read-back are shared by the
// effects of a test, so the band readers tell of whichever effect drew last.
class MemoryTest : public testing::Test {
protected:
    void SetUp() override { testsupport::Context(); }
    // GL resources go before the objects that own them. Tests also call this at the end of each
    // loop round, which invalidates the reference from Start; the fixture's own call afterwards
    // then finds an empty list and does no harm.
    void TearDown() override {
        for (auto& effect : effects_) effect->DeInitGL();
        effects_.clear();
        target_.reset();
    }

    // The reference stays good when a later Start grows the vector, since the vector moves only
    // the pointers. It ends with TearDown. A failed InitGL is reported without stopping the test,
    // as a fatal assertion needs a function returning void.
    MemoryProbe& Start(const MemoryProbe::Options& options = {}) {
        effects_.push_back(std::make_unique<MemoryProbe>(options));
        EXPECT_EQ(effects_.back()->InitGL({0, 0, kWidth, kHeight}), ffgl::kSuccess);
        return *effects_.back();
    }

    // One frame of a flat input picture whose red tells its number `id`,
    // at host time `t`, into a float host framebuffer of `width` x `height`.
    void Frame(MemoryProbe& effect, int id, double t, int width = kWidth, int height = kHeight) {
        // The framebuffer is made anew only when the size changes, so a run of frames at one size
        // draws into the same target.
        if (!target_ || static_cast<int>(target_->Width()) != width ||
            static_cast<int>(target_->Height()) != height)
            target_ = std::make_unique<harness::HostFramebuffer>(width, height,
                                                                 harness::PixelFormat::kRGBA32F);
        const std::vector<uint8_t> pixels = [&] {
            std::vector<uint8_t> p(static_cast<size_t>(width) * height * 4);
            for (size_t i = 0; i < p.size(); i += 4) {
                // Steps of 8 leave room for rounding on the way through the echo frames: picture 5
                // is stored as 40, and anything nearer to 40 than to 32 or 48 decodes as 5.
                // Numbers must stay below 32, where the byte would wrap to 0.
                p[i] = static_cast<uint8_t>(8 * id);
                p[i + 1] = 128;
                p[i + 2] = 64;
                p[i + 3] = 255;
            }
            return p;
        }();
        input_ = harness::Texture::FromRGBA8(width, height, pixels.data());
        // Clearing first means a pixel the effect leaves undrawn reads as zero, not as the
        // previous frame's value.
        target_->Clear(0.0f, 0.0f, 0.0f, 0.0f);
        // A fatal failure here leaves only Frame, not the calling test, and output_ then still
        // holds the frame before.
        ASSERT_EQ(testsupport::ProcessFrame(effect, input_, *target_, t), ffgl::kSuccess);
        ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        output_ = target_->ReadFloats();
    }

    // The main pass's band, at its centre.
    RGBA Band(int band) const {
        const int width = static_cast<int>(target_->Width());
        // Eight equal bands, sampled at their middles: at width 64, band 0 is read at x = 4 and
        // band 7 at x = 60, clear of the neighbours' edges.
        const int x = (2 * band + 1) * width / 16;
        const int y = static_cast<int>(target_->Height()) / 2;
        const float* p = &output_[(static_cast<size_t>(y) * width + x) * 4];
        return {p[0], p[1], p[2], p[3]};
    }
    // The picture number an echo band shows.
    int EchoId(int i) const {
        // Undoes the encoding in Frame: a red of 24/255 times 255/8 gives 3, rounded to absorb
        // 8-bit and filtering error.
        return static_cast<int>(std::lround(Band(MemoryProbe::kBandEcho0 + i).r * 255.0f / 8.0f));
    }
    // Ages arrive as quarters, in seconds. The first three fill the ages band's colour and the
    // fourth sits in the red of the count band, so i must lie in 0 to 3.
    float EchoAge(int i) const {
        const RGBA ages = Band(MemoryProbe::kBandAges);
        const float quarter[4] = {ages.r, ages.g, ages.b, Band(MemoryProbe::kBandCount).r};
        return quarter[i] * 4.0f;
    }
    // The count is scaled by a quarter in the band: two frames read as 0.5.
    int EchoCount() const {
        return static_cast<int>(std::lround(Band(MemoryProbe::kBandCount).g * 4.0f));
    }
    // The newest state as the main pass sampled it.
    int StatePasses() const { return static_cast<int>(std::lround(Band(MemoryProbe::kBandState).r * 64.0f)); }
    // The band carries ten times the step, so 1/60 s reads as about 0.167.
    float MainStateDt() const { return Band(MemoryProbe::kBandState).b / 10.0f; }

    std::vector<std::unique_ptr<MemoryProbe>> effects_;
    std::unique_ptr<harness::HostFramebuffer> target_;
    harness::Texture input_;
    std::vector<float> output_;
};

TEST_F(MemoryTest, FirstFrameMakesEachTargetAtItsSizeAndFormat) {
    struct Case {
        const char* what;
        MemoryProbe::Options options;
        GLenum preFormat;
        fx::TargetSize pre;
    };
    MemoryProbe::Options fixed;
    // The fixed case has to differ from the viewport in size and from the scaled case in format,
    // so that a pre-pass ignoring its options fails.
    fixed.preFixedWidth = fixed.preFixedHeight = 16;
    const Case cases[] = {
        {"scaled pre-pass", {}, GL_RGBA16F, {kWidth, kHeight}},
        {"fixed pre-pass", fixed, GL_RGBA32F, {16, 16}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryProbe& effect = Start(c.options);
        Frame(effect, 3, 1.0);
        const fx::EffectMemory& memory = MemoryOf(effect);
        EXPECT_EQ(memory.EchoSize(), (fx::TargetSize{kWidth / 2, kHeight / 2}));
        // Only two of the four slots own a target, yet the main pass can sample all four: the
        // bands checked below show the missing ones filled from the frames there are.
        for (int slot = 0; slot < 4; ++slot) {
            EXPECT_EQ(memory.EchoTarget(slot).Exists(), slot < 2) << slot;
            if (slot < 2) {
                EXPECT_EQ(memory.EchoTarget(slot).Format(), static_cast<GLenum>(GL_RGBA8));
            }
        }
        EXPECT_EQ(memory.StateSize(), (fx::TargetSize{kWidth, kHeight}));
        EXPECT_EQ(memory.NewestState().Format(), static_cast<GLenum>(GL_RGBA16F));
        EXPECT_EQ(memory.PreSize(), c.pre);
        EXPECT_EQ(memory.PreTarget().Width(), c.pre.width);
        EXPECT_EQ(memory.PreTarget().Format(), c.preFormat);
        // Every slot holds the first picture, all of age 0; the state
        // started cleared with the nominal step.
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(EchoId(i), 3) << i;
            EXPECT_EQ(EchoAge(i), 0.0f) << i;
        }
        EXPECT_EQ(EchoCount(), 2);
        // One frame runs three passes, each adding one to a cleared state; leftover contents would
        // show as a higher count.
        EXPECT_EQ(StatePasses(), 3);
        EXPECT_NEAR(MainStateDt(), 1.0f / 60.0f, 1e-6f);
        TearDown();
    }
}

TEST_F(MemoryTest, TwoEchoFramesNewestFirstTheOldestRepeated) {
    // A host clock below zero is a clock like any other.
    for (const double start : {10.0, -10.0}) {
        SCOPED_TRACE(start);
        MemoryProbe& effect = Start();
        Frame(effect, 1, start);
        // In doubles 10.1 - 10.0 falls just short of 0.1, so this also demands that a frame a
        // nominal interval later is still captured.
        Frame(effect, 2, start + 0.1);
        Frame(effect, 3, start + 0.2);
        EXPECT_EQ(EchoId(0), 3);
        EXPECT_EQ(EchoId(1), 2);
        // Picture 1 has been overwritten by now; slots 2 and 3 have no frame of their own and
        // repeat the oldest one kept, picture 2.
        EXPECT_EQ(EchoId(2), 2);
        EXPECT_EQ(EchoId(3), 2);
        EXPECT_EQ(EchoCount(), 2);
        EXPECT_EQ(StatePasses(), 9);
        // Before the interval has passed nothing is captured; the ages grow.
        Frame(effect, 4, start + 0.25);
        EXPECT_EQ(EchoId(0), 3);
        EXPECT_EQ(EchoId(1), 2);
        // The kept pictures were taken at +0.2 and +0.1, so at +0.25 they are 0.05 s and 0.15 s
        // old. The last two slots repeat the second, age included.
        const float expectedAges[4] = {0.05f, 0.15f, 0.15f, 0.15f};
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(EchoAge(i), expectedAges[i], 1e-5f) << i;
        TearDown();
    }
}

TEST_F(MemoryTest, CaptureInterval) {
    struct Case {
        const char* what;
        bool delayParameter;
        float delay;
        std::vector<double> times;
        std::vector<int> newest;  // picture in echoTex0 after each frame (picture i at times[i])
    };
    // The interval runs from the last capture, not the last frame. With Delay 0, picture 2 is
    // taken at 0.02 and picture 3 at 0.04; picture 4 comes only 0.01 s later and is passed over,
    // and picture 5 at 0.06 is taken.
    const Case cases[] = {
        {"0.1 s without a Delay parameter", false, 0.0f, {0.0, 0.05, 0.1, 0.15, 0.2, 0.3},
         {0, 0, 2, 2, 4, 5}},
        {"Delay 0: every frame 0.02 s on", true, 0.0f, {0.0, 0.01, 0.02, 0.04, 0.05, 0.06},
         {0, 0, 2, 3, 3, 5}},
        {"Delay 0.3", true, 0.3f, {0.0, 0.1, 0.2, 0.3, 0.4}, {0, 0, 0, 3, 3}},
        {"host time standing still", false, 0.0f, {1.0, 1.0, 1.0}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryProbe::Options options;
        options.delayParameter = c.delayParameter;
        MemoryProbe& effect = Start(options);
        if (c.delayParameter) {
            // Set before the first frame, so the interval holds from the first capture on.
            ASSERT_TRUE(effect.Set("Delay", c.delay));
        }
        for (size_t i = 0; i < c.times.size(); ++i) {
            Frame(effect, static_cast<int>(i), c.times[i]);
            EXPECT_EQ(EchoId(0), c.newest[i]) << "frame " << i;
        }
        TearDown();
    }
}

TEST_F(MemoryTest, PausesRestartTheStateAndRefillTheEchoes) {
    struct Case {
        const char* what;
        double resumeAt;  // after frames at 10.0 .. 10.3
        bool stateRestarts;
        float stateDt;
        int olderEcho;    // picture in echoTex1 afterwards
    };
    // The gap is measured from the last frame at 10.3. State and echoes have separate limits: 1.2
    // s restarts only the state, 2 s refills the echoes too. After 0.5 s the state carries on, its
    // step clamped to 1/15 s; a restart takes the nominal 1/60 s instead.
    const Case cases[] = {
        {"0.5 s: neither", 10.8, false, 1.0f / 15.0f, 3},
        {"1.2 s: the state restarts, the echoes stay", 11.5, true, 1.0f / 60.0f, 3},
        {"2 s: both", 12.3, true, 1.0f / 60.0f, 9},
        {"time going back: both", 5.0, true, 1.0f / 60.0f, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryProbe& effect = Start();
        for (int i = 0; i < 4; ++i) Frame(effect, i, 10.0 + 0.1 * i);
        EXPECT_EQ(StatePasses(), 12);
        Frame(effect, 9, c.resumeAt);
        // A restart leaves just this frame's three passes; otherwise they add to the twelve
        // before.
        EXPECT_EQ(StatePasses(), c.stateRestarts ? 3 : 15);
        EXPECT_NEAR(MemoryOf(effect).StateDt(), c.stateDt, 1e-6f);
        EXPECT_EQ(EchoId(0), 9);
        // Picture 3 here means the history survived the pause; picture 9 means the resuming frame
        // filled the older slot as well.
        EXPECT_EQ(EchoId(1), c.olderEcho);
        TearDown();
    }
}

TEST_F(MemoryTest, StatePassesRunInOrderAndTheMainPassSamplesTheLast) {
    MemoryProbe& effect = Start();
    Frame(effect, 1, 2.0);
    Frame(effect, 1, 2.0 + 1.0 / 30.0);
    // Passes 0, 1 and 2 each append stateIter + 1: "123" in base 4.
    const RGBA state = ReadTexel(MemoryOf(effect).NewestState(), kWidth / 2, kHeight / 2);
    EXPECT_EQ(state.r, 6.0f);
    // 1 x 16 + 2 x 4 + 3 = 27. The order matters to the sum: passes run backwards would leave 57.
    EXPECT_EQ(state.g, 27.0f);
    EXPECT_NEAR(state.b, 1.0f / 30.0f, 1e-4f);  // half float
    EXPECT_EQ(state.a, static_cast<float>(kWidth)) << "resolution is the host viewport's";
    EXPECT_EQ(StatePasses(), 6);
    EXPECT_EQ(Band(MemoryProbe::kBandState).g, 27.0f / 32.0f);
    // Tighter than the check on the state texel on purpose: rounding 1/30 to a half float is
    // already off by about 8e-6, so the main pass must get its step in full precision.
    EXPECT_NEAR(MainStateDt(), 1.0f / 30.0f, 1e-6f);
}

TEST_F(MemoryTest, StateStepFollowsTheHostClockWithinItsClamps) {
    struct Case {
        const char* what;
        double step;
        float stateDt;
    };
    // Steps are held between 1/240 s and 1/15 s. The stall of 0.9 s is long enough to hit the
    // upper clamp but too short to restart the state, which would show as 1/60 s.
    const Case cases[] = {
        {"still host time", 0.0, 1.0f / 240.0f},
        {"a short step", 0.001, 1.0f / 240.0f},
        {"30 fps", 1.0 / 30.0, 1.0f / 30.0f},
        {"a stall", 0.9, 1.0f / 15.0f},
    };
    MemoryProbe& effect = Start();
    double t = 3.0;
    Frame(effect, 1, t);
    for (const Case& c : cases) {
        // The time accumulates over the cases on one effect, and the first case adds nothing, so
        // it repeats the time of the frame before the loop.
        t += c.step;
        Frame(effect, 1, t);
        EXPECT_NEAR(MemoryOf(effect).StateDt(), c.stateDt, 1e-7f) << c.what;
        EXPECT_NEAR(MainStateDt(), c.stateDt, 1e-6f) << c.what;
    }
}

TEST_F(MemoryTest, PrePassSeesTheInputAtTheRenderSize) {
    MemoryProbe& effect = Start();
    Frame(effect, 5, 0.0);
    const RGBA pre = ReadTexel(MemoryOf(effect).PreTarget(), 3, 3);
    EXPECT_NEAR(pre.r, 40.0f / 255.0f, 1e-3f);
    // 64/4096 and 32/4096 are powers of two, which a half float holds exactly, hence the exact
    // comparison; 40/255 is not, so the red gets a tolerance.
    EXPECT_EQ(pre.g, kWidth / 4096.0f);
    EXPECT_EQ(pre.b, kHeight / 4096.0f);
    const RGBA band = Band(MemoryProbe::kBandPre);
    EXPECT_NEAR(band.r, 40.0f / 255.0f, 1e-3f);
    EXPECT_EQ(band.g, kWidth / 4096.0f);
}

// Below full scale the render size and the viewport part: the pre-pass
// follows the render size (at least its default half, and whole at heights
// of 720 or fewer), the state and the echo frames the viewport.
TEST_F(MemoryTest, BelowFullScaleThePrePassFollowsTheRenderSizeAndTheStateTheViewport) {
    const struct {
        const char* what;
        float option;
        fx::TargetSize render;
    } cases[] = {
        {"75%", 2.0f, {kWidth * 3 / 4, kHeight * 3 / 4}},
        {"50%", 3.0f, {kWidth / 2, 16}},  // the 16-pixel minimum
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryProbe& effect = Start();
        ASSERT_TRUE(effect.Set("Render_Scale", c.option));
        Frame(effect, 5, 0.0);
        // The render size is settled first, so a failure further down points at the memory targets
        // and not at the scale option.
        ASSERT_EQ(effect.Frame().renderWidth, c.render.width);
        ASSERT_EQ(effect.Frame().renderHeight, c.render.height);
        EXPECT_EQ(MemoryOf(effect).PreSize(), c.render);
        const RGBA pre = ReadTexel(MemoryOf(effect).PreTarget(), 3, 3);
        EXPECT_EQ(pre.g, c.render.width / 4096.0f) << "the pre-pass's resolution is the render size";
        EXPECT_EQ(pre.b, c.render.height / 4096.0f);
        EXPECT_EQ(MemoryOf(effect).StateSize(), (fx::TargetSize{kWidth, kHeight}));
        const RGBA state = ReadTexel(MemoryOf(effect).NewestState(), kWidth / 2, kHeight / 2);
        EXPECT_EQ(state.a, static_cast<float>(kWidth)) << "the state's resolution is the viewport";
        EXPECT_EQ(MemoryOf(effect).EchoSize(), (fx::TargetSize{kWidth / 2, kHeight / 2}));
        TearDown();
    }
}

// The pre-pass and the state passes read the analysis through the common
// library like the main pass: each field on its own unit, the field texel
// and the beat clock. The fields carry marks, so a unit mixed up shows.
TEST_F(MemoryTest, PreAndStatePassesReadEachAnalysisFieldOnItsOwnUnit) {
    MemoryProbe::Options options;
    options.markFields = true;
    MemoryProbe& effect = Start(options);
    effect.SetBeatInfo(120.0f, 0.875f);
    Frame(effect, 5, 0.0);
    // The first frame is needed for a phase to wrap from: falling from 0.875 to 0.125 counts one
    // bar, and the clock reads 1 + 0.125 = 1.125.
    effect.SetBeatInfo(120.0f, 0.125f);  // the bar wrapped: one whole bar
    Frame(effect, 5, 0.5);
    const fx::FieldGrid grid = fx::FieldGrid::ForViewport(kWidth, kHeight);
    // The targets are picked up after the last frame, because a further state pass could make
    // another one the newest.
    const struct {
        const char* pass;
        const gpu::RenderTarget& target;
    } passes[] = {{"pre-pass", MemoryOf(effect).PreTarget()},
                  {"state pass", MemoryOf(effect).NewestState()}};
    for (const auto& p : passes) {
        SCOPED_TRACE(p.pass);
        // The probe's marks sit in the upper part of the target, fields on the left half and
        // uniforms on the right: at 64 x 32 the texels read are (16, 28) and (48, 28).
        const int y = p.target.Height() * 7 / 8;
        const RGBA fields = ReadTexel(p.target, p.target.Width() / 4, y);
        EXPECT_EQ(fields.r, MemoryProbe::kMaskMark[0]) << "mask field";
        EXPECT_EQ(fields.g, MemoryProbe::kMotionMark[1]) << "motion field";
        EXPECT_EQ(fields.b, MemoryProbe::kPhysMark[0]) << "physics field";
        EXPECT_EQ(fields.a, MemoryProbe::kPhysMark[3]) << "physics field";
        const RGBA uniforms = ReadTexel(p.target, p.target.Width() * 3 / 4, y);
        EXPECT_NEAR(uniforms.r, 480.0f / grid.width, 1e-3f) << "field texel";
        EXPECT_NEAR(uniforms.g, static_cast<float>(grid.height), 0.25f) << "field texel";
        EXPECT_EQ(uniforms.b, 1.125f) << "beat clock";
    }
}

TEST_F(MemoryTest, TargetsThatCannotBeMadeAreSkippedAndTriedAgain) {
    // A second instance of the same effect shares its programs, so what the
    // first sent must not show through where the second has nothing.
    MemoryProbe& sharing = Start();
    Frame(sharing, 7, 0.0);
    // Confirms that the first instance really sent a count of two; without it the zeros expected
    // below would prove nothing.
    ASSERT_EQ(EchoCount(), 2);

    MemoryProbe& effect = Start();
    {
        testsupport::TargetFault fault;
        fault.Fail(kWidth / 2, kHeight / 2, GL_RGBA8);   // echo frames
        // Faults are matched by size and format, and the state pair and the scaled pre-pass share
        // both here, so one entry stops them all.
        fault.Fail(kWidth, kHeight, GL_RGBA16F);          // state pair and pre-pass
        // Frame still asserts success and no GL error: missing memory must not cost the host its
        // picture.
        Frame(effect, 1, 0.0);
        EXPECT_EQ(MemoryOf(effect).EchoSize(), fx::TargetSize{});
        EXPECT_EQ(MemoryOf(effect).StateSize(), fx::TargetSize{});
        EXPECT_EQ(MemoryOf(effect).PreSize(), fx::TargetSize{});
        EXPECT_EQ(EchoCount(), 0);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(EchoAge(i), 0.0f) << i;
        EXPECT_EQ(StatePasses(), 0);
        EXPECT_EQ(Band(MemoryProbe::kBandPre).r, 0.0f);
    }
    // The fault's scope has closed, so the targets can be made on this frame. Both echo slots show
    // picture 2, and the count of three shows that no state pass ran during the failed frame.
    Frame(effect, 2, 0.5);
    EXPECT_EQ(MemoryOf(effect).EchoSize(), (fx::TargetSize{kWidth / 2, kHeight / 2}));
    EXPECT_EQ(MemoryOf(effect).StateSize(), (fx::TargetSize{kWidth, kHeight}));
    EXPECT_EQ(MemoryOf(effect).PreSize(), (fx::TargetSize{kWidth, kHeight}));
    EXPECT_EQ(EchoCount(), 2);
    EXPECT_EQ(EchoId(0), 2);
    EXPECT_EQ(EchoId(1), 2);
    EXPECT_EQ(StatePasses(), 3);
    EXPECT_NEAR(Band(MemoryProbe::kBandPre).r, 16.0f / 255.0f, 1e-3f);
}

TEST_F(MemoryTest, ResizeAndCleanUpStartTheMemoryAfresh) {
    MemoryProbe& effect = Start();
    Frame(effect, 1, 0.0);
    Frame(effect, 2, 0.1);
    ASSERT_EQ(StatePasses(), 6);
    // A new host viewport: new sizes, so the echoes refill and the state restarts.
    Frame(effect, 3, 0.2, 2 * kWidth, kHeight);
    // The viewport is now 128 x 32, so half of it is 64 x 16. The change is noticed from the
    // frame's own viewport, with no new InitGL.
    EXPECT_EQ(MemoryOf(effect).EchoSize(), (fx::TargetSize{kWidth, kHeight / 2}));
    EXPECT_EQ(EchoId(1), 3);
    EXPECT_EQ(StatePasses(), 3);

    effect.DeInitGL();
    EXPECT_EQ(MemoryOf(effect).EchoSize(), fx::TargetSize{});
    EXPECT_EQ(MemoryOf(effect).StateSize(), fx::TargetSize{});
    EXPECT_EQ(MemoryOf(effect).PreSize(), fx::TargetSize{});
    EXPECT_FALSE(MemoryOf(effect).PreTarget().Exists());
    effect.DeInitGL();  // a second clean-up changes nothing
    // The same object is started again, and what it shows next must owe nothing to its earlier
    // life: one picture in both slots, age 0 and three state passes.
    ASSERT_EQ(effect.InitGL({0, 0, kWidth, kHeight}), ffgl::kSuccess);
    Frame(effect, 4, 0.3);
    EXPECT_EQ(EchoId(0), 4);
    EXPECT_EQ(EchoId(1), 4);
    EXPECT_EQ(EchoAge(1), 0.0f);
    EXPECT_EQ(StatePasses(), 3);
}

}  // namespace
