// The frame pipeline, driven in-process so its internals can be read back:
// render scale and size, the pooled scale target, program sharing between
// instances, and clean-up.
#include <gtest/gtest.h>

#include <vector>

#include "EffectFrames.h"
#include "GLHooks.h"
#include "GLTestSupport.h"
#include "fixtures/FootageScene.h"
#include "effects/IMAG_Ghostweave.h"
#include "framework/FXBase.h"
#include "gpu/ProgramCache.h"
#include "gpu/RenderTargetPool.h"
#include "harness/EffectFrame.h"
#include "harness/HostFramebuffer.h"
#include "harness/Texture.h"
#include "platform/Platform.h"
#include "plugins/MemoryProbe.h"

namespace {

using fx::FXBase;

// The same effect, with its parameters reachable by name from the test.
class Ghostweave : public IMAG_Ghostweave {
public:
    // ASSERT_TRUE returns from Set alone, so a refused value marks the test as failed while its
    // remaining lines still run. GetParam's result is used unchecked, so name has to be a
    // parameter of the effect.
    void Set(const char* name, float value) { ASSERT_TRUE(GetParam(name)->SetValue(value)); }
};

// One row of the table: an option index and a viewport go in, the scale and the two render sides
// are what must come out.
struct ScaleCase {
    const char* label;
    int option;  // "Render_Scale" index
    int width, height;
    float scale;
    int renderWidth, renderHeight;
};

TEST(RenderScale, FollowsTheOptionAndCapsAutoAtFourK) {
    // The automatic scale is sqrt(3840 * 2160 / (width * height)), held at 1. For 4608x2160 that
    // is sqrt(0.8333) = 0.912871, which gives sides of 4206.5 and 1971.8, rounded to 4207 and
    // 1972. For 4480x2160 it is 0.926, close enough to 1 to be left at full size. A side never
    // falls below 16: half of 10 is 5, which becomes 16, and so does the 0 of an empty viewport.
    const ScaleCase cases[] = {
        {"auto at 3840x2160", 0, 3840, 2160, 1.0f, 3840, 2160},
        {"auto at 4096x2160, inside the dead band", 0, 4096, 2160, 1.0f, 4096, 2160},
        // s = 0.926 and 0.913, on either side of the dead band's edge at 0.92.
        {"auto at 4480x2160, just inside the dead band", 0, 4480, 2160, 1.0f, 4480, 2160},
        {"auto at 4608x2160, just beyond the dead band", 0, 4608, 2160, 0.912871f, 4207, 1972},
        {"auto at 5120x2160", 0, 5120, 2160, 0.866025f, 4434, 1871},
        {"auto at 7680x4320", 0, 7680, 4320, 0.5f, 3840, 2160},
        {"auto at 1920x1080", 0, 1920, 1080, 1.0f, 1920, 1080},
        {"auto with an empty viewport", 0, 0, 0, 1.0f, 16, 16},
        {"full at 7680x4320", 1, 7680, 4320, 1.0f, 7680, 4320},
        {"75% at 1920x1080", 2, 1920, 1080, 0.75f, 1440, 810},
        {"50% at 10x10: the minimum", 3, 10, 10, 0.5f, 16, 16},
        {"unknown index is auto", 9, 640, 360, 1.0f, 640, 360},
    };
    for (const ScaleCase& c : cases) {
        const float scale = FXBase::RenderScaleFor(c.option, c.width, c.height);
        // The table's scales are written with six decimals, hence a tolerance instead of equality.
        EXPECT_NEAR(scale, c.scale, 1e-5) << c.label;
        // The sides are derived from the computed scale, not from the rounded one in the table, so
        // the two functions are checked in the chain a frame needs.
        EXPECT_EQ(FXBase::RenderSideFor(scale, c.width), c.renderWidth) << c.label;
        EXPECT_EQ(FXBase::RenderSideFor(scale, c.height), c.renderHeight) << c.label;
    }
}

// An input picture and a host framebuffer of one size, and instances that
// render into it in the test's context.
class PipelineTest : public testing::Test {
protected:
    // Both sides stay whole and above the minimum of 16 at the reduced scales used below: 72x48 at
    // 75% and 48x32 at 50%. Another size would need new expected numbers in the tests.
    static constexpr int kWidth = 96;
    static constexpr int kHeight = 64;

    void SetUp() override {
        // The GL context has to exist before the texture and the framebuffer below are made in it.
        testsupport::Context();
        std::vector<uint8_t> pixels(kWidth * kHeight * 4);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                uint8_t* p = &pixels[(y * kWidth + x) * 4];
                // Red rises from 0 at the left edge to 255 at the right, since x = 95 gives 95 *
                // 255 / 95. Green does the same over the rows. A shifted, flipped or badly
                // stretched picture therefore differs in its bytes, which a flat colour would
                // hide.
                p[0] = static_cast<uint8_t>(x * 255 / (kWidth - 1));
                p[1] = static_cast<uint8_t>(y * 255 / (kHeight - 1));
                p[2] = 96;
                // With full alpha, straight and premultiplied colours are the same numbers, so the
                // conversion between them cannot alter the comparison.
                p[3] = 255;
            }
        input_ = harness::Texture::FromRGBA8(kWidth, kHeight, pixels.data());
        target_ = std::make_unique<harness::HostFramebuffer>(kWidth, kHeight);
    }

    void TearDown() override {
        // GL clean-up comes before the objects are destroyed. An effect that a test has already
        // cleaned up gets a second DeInitGL here, so this loop depends on the call being
        // repeatable.
        for (auto& effect : effects_) effect->DeInitGL();
        effects_.clear();
        target_.reset();
        input_ = harness::Texture();
    }

    // The vector holds pointers, so the returned reference stays valid when a later Make grows it;
    // tests with two instances rely on that. A failed InitGL is reported with EXPECT, because
    // ASSERT cannot be used in a function that returns a value.
    Ghostweave& Make(int width = kWidth, int height = kHeight) {
        effects_.push_back(std::make_unique<Ghostweave>());
        Ghostweave& effect = *effects_.back();
        EXPECT_EQ(effect.InitGL({0, 0, width, height}), ffgl::kSuccess);
        return effect;
    }

    std::vector<uint8_t> Render(FXBase& effect) {
        EXPECT_EQ(harness::ProcessEffectFrame(effect, input_, *target_), ffgl::kSuccess);
        return target_->ReadRGBA8();
    }

    // The texture is attached to a temporary framebuffer and read from there. Afterwards
    // framebuffer 0 is the read binding, whatever was bound before. RGBA rows are multiples of
    // four bytes, so the default pack alignment adds no padding.
    static std::vector<uint8_t> ReadTexture(const harness::Texture& texture) {
        GLuint fbo = 0;
        glGenFramebuffers(1, &fbo);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
        glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                               texture.Handle(), 0);
        std::vector<uint8_t> pixels(texture.Width() * texture.Height() * 4);
        glReadPixels(0, 0, texture.Width(), texture.Height(), GL_RGBA, GL_UNSIGNED_BYTE,
                     pixels.data());
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &fbo);
        return pixels;
    }

    // Uniform values belong to the program object, and instances share programs, so this returns
    // what was last set by whichever instance drew. Call it straight after rendering the effect in
    // question. If the uniform were not active, its location would be -1 and the two zeros would
    // come back.
    std::vector<float> ResolutionUniform(const Ghostweave& effect) {
        GLuint program = effect.GetMainProgram().Name();
        std::vector<float> value(2);
        glGetUniformfv(program, glGetUniformLocation(program, "resolution"), value.data());
        return value;
    }

    harness::Texture input_;
    std::unique_ptr<harness::HostFramebuffer> target_;
    std::vector<std::unique_ptr<Ghostweave>> effects_;
};

// What a driver hands out in a new texture is undefined (zeros here, the
// last owner's pixels or NaN elsewhere): a pass that reads a target before
// anything wrote it makes frames differ between instances and between runs.
// Two instances whose targets start with different garbage must agree.
TEST_F(PipelineTest, AFreshTargetsContentNeverReachesThePicture) {
    const struct {
        const char* label;
        std::vector<std::pair<const char*, float>> settings;
    } cases[] = {
        {"defaults", {}},
        {"Studio_3D 1, Inertia 2", {{"Studio_3D", 1.0f}, {"Inertia", 2.0f}}},
        {"motion reveal", {{"Motion_Mode", 1.0f}}},
        {"debris Auto at 1, 50%", {{"Material", 1.0f}, {"Debris", 1.0f}, {"Render_Scale", 3.0f}}},
        {"full frame, no edge smoothing", {{"Scope", 0.0f}, {"Edge_Smooth", 0.0f}}},
    };
    const footage::Scene scene = footage::Apart();
    for (const auto& c : cases) {
        std::vector<uint8_t> frames[2];
        // The seeds differ between the runs: 0x9e3779b9 for the first and, after wrapping at 32
        // bits, 0x3c6ef372 for the second.
        for (uint32_t run = 0; run < 2; ++run) {
            // This has to precede Make and last for the whole run, so that it covers textures made
            // at set-up as well as those made while the frames are drawn.
            const testsupport::FreshTextureGarbage garbage(0x9e3779b9u * (run + 1));
            Ghostweave& effect = Make();
            for (const auto& [name, value] : c.settings) effect.Set(name, value);
            // Three frames are compared because stages with a memory read in a later frame what an
            // earlier one left, so garbage may surface late.
            for (int frame = 0; frame < 3; ++frame) {
                const media::Image picture = footage::HostFrame(scene, frame, kWidth, kHeight);
                const harness::Texture input =
                    harness::Texture::FromRGBA8(kWidth, kHeight, picture.pixels.data());
                // The host's framebuffer is shared by both runs; clearing it removes the previous
                // picture as a possible cause of a difference.
                target_->Clear(0, 0, 0, 0);
                ASSERT_EQ(testsupport::ProcessFrame(effect, input, *target_, scene.Seconds(frame)),
                          ffgl::kSuccess);
                const std::vector<uint8_t> pixels = target_->ReadRGBA8();
                frames[run].insert(frames[run].end(), pixels.begin(), pixels.end());
            }
            // Pooled targets go back to the pool with their last picture.
            effect.DeInitGL();
        }
        // Comparing inside EXPECT_TRUE keeps the failure message to the label instead of printing
        // bytes from two buffers of 3 * 96 * 64 * 4 = 73728 each.
        EXPECT_TRUE(frames[0] == frames[1]) << c.label;
    }
}

// Each stage begins its own pass slot, in frame order, and the slot's name
// is the stage's: what the pass timers print and the benchmark measures.
TEST_F(PipelineTest, EachStageBeginsItsOwnPassSlotInFrameOrder) {
    // Writes the calls down as one string: pass names separated by spaces and a bar at the end of
    // the frame. A missing, repeated or reordered pass changes the string, and so does a second
    // EndFrame.
    struct Recorder : fx::PassObserver {
        void BeginPass(fx::Pass pass) override {
            names += (names.empty() ? "" : " ") + std::string(fx::PassName(pass));
        }
        void EndFrame() override { names += " |"; }
        std::string names;
    };
    // The last two rows differ in their final pass: at 50% a blit brings the picture to the host,
    // but with debris on, the debris pass stands in its place.
    const struct {
        const char* label;
        bool memory;
        std::vector<std::pair<const char*, float>> settings;
        const char* passes;
    } cases[] = {
        {"Ghostweave at full size", false, {{"Render_Scale", 1.0f}}, "stab fields main |"},
        {"every memory at 50%", true, {{"Render_Scale", 3.0f}},
         "stab fields hist pre state main blit |"},
        {"every memory at 50% with debris", true,
         {{"Render_Scale", 3.0f}, {"Material", 1.0f}, {"Debris", 1.0f}},
         "stab fields hist pre state main debris |"},
    };
    for (const auto& c : cases) {
        // Made here instead of through Make because the type varies by row. TearDown does not know
        // this instance, so the loop body cleans it up itself.
        std::unique_ptr<FXBase> effect;
        if (c.memory) {
            effect = std::make_unique<testprobes::MemoryProbe>();
        } else {
            effect = std::make_unique<Ghostweave>();
        }
        ASSERT_EQ(effect->InitGL({0, 0, kWidth, kHeight}), ffgl::kSuccess);
        for (const auto& [name, value] : c.settings)
            ASSERT_TRUE(effect->GetParam(name)->SetValue(value)) << name;
        Recorder recorder;
        // Attached after InitGL, so the string holds just the frame's passes. The recorder lives
        // until after DeInitGL, which keeps the effect's pointer to it valid.
        effect->SetPassObserver(&recorder);
        Render(*effect);
        EXPECT_EQ(recorder.names, c.passes) << c.label;
        effect->DeInitGL();
    }
}

// The size is checked in three places that must agree: the frame's data, the pooled texture, and
// the uniform the shader reads. 75% of 96x64 is 72x48.
TEST_F(PipelineTest, ReducedScaleDrawsIntoThePooledTargetAtRenderSize) {
    Ghostweave& effect = Make();
    effect.Set("Render_Scale", 2.0f);  // 75%
    Render(effect);
    EXPECT_EQ(effect.Frame().renderWidth, 72);
    EXPECT_EQ(effect.Frame().renderHeight, 48);
    // ASSERT ends the test here if there is no target, because the next lines dereference it.
    ASSERT_NE(effect.StageOf<fx::ScaledOutput>().Target().Target(), nullptr);
    EXPECT_EQ(effect.StageOf<fx::ScaledOutput>().Target().Target()->Width(), 72);
    EXPECT_EQ(effect.StageOf<fx::ScaledOutput>().Target().Target()->Height(), 48);
    EXPECT_EQ(ResolutionUniform(effect), (std::vector<float>{72.0f, 48.0f}));
}

TEST_F(PipelineTest, FullScaleDrawsStraightIntoTheHost) {
    Ghostweave& effect = Make();
    effect.Set("Render_Scale", 1.0f);
    Render(effect);
    // At full scale no pooled target is taken, so the null pointer shows that the main pass had
    // nothing but the host to draw into.
    EXPECT_EQ(effect.StageOf<fx::ScaledOutput>().Target().Target(), nullptr);
    EXPECT_EQ(ResolutionUniform(effect),
              (std::vector<float>{static_cast<float>(kWidth), static_cast<float>(kHeight)}));
}

TEST_F(PipelineTest, OutputCopyStretchesTheReducedPictureOverTheHost) {
    // With "Mix" 0 the effect returns its input, so what arrives is the
    // input picture after the round trip through the render size.
    const struct {
        float option;
        int maxDiff;
    } cases[] = {{1.0f, 1}, {2.0f, 6}, {3.0f, 8}};
    // The limits follow from the gradient: neighbouring rows differ by about 4 in green (255 / 63)
    // and neighbouring columns by about 2.7 in red (255 / 95). Full scale allows 1 for rounding,
    // while the limit of 8 at 50% is about two rows of green.
    for (const auto& c : cases) {
        Ghostweave& effect = Make();
        effect.Set("Mix", 0.0f);
        effect.Set("Edge_Smooth", 0.0f);
        effect.Set("Render_Scale", c.option);
        std::vector<uint8_t> out = Render(effect);

        const std::vector<uint8_t> in = ReadTexture(input_);
        int worst = 0;
        // Bytes are paired by index, so both read-backs must use the same row order. The operands
        // are promoted to int before the subtraction, so a negative difference reaches abs intact.
        for (size_t i = 0; i < in.size(); ++i) worst = std::max(worst, std::abs(in[i] - out[i]));
        EXPECT_LE(worst, c.maxDiff) << "Render_Scale " << c.option;
    }
}

TEST_F(PipelineTest, TwoInstancesShareProgramsAndThePooledTarget) {
    void* context = platform::CurrentGLContext();
    Ghostweave& first = Make();
    Ghostweave& second = Make();
    const GLuint program = first.GetMainProgram().Name();
    EXPECT_EQ(second.GetMainProgram().Name(), program) << "one program per distinct source";
    // Exactly 2 is expected, which also requires that earlier tests gave up their use of the same
    // program. TearDown's DeInitGL takes care of that.
    EXPECT_EQ(gpu::ProgramCache::Get().UsersOfProgram(context, program), 2);

    first.Set("Render_Scale", 2.0f);
    second.Set("Render_Scale", 2.0f);
    Render(first);
    // The copy program is made on first need; on a driver with compile
    // threads both instances started it at set-up, yet one program remains.
    const size_t entries = gpu::ProgramCache::Get().EntryCount(context);
    // Kept as the reference for the last check, taken at 75% while both instances are alive.
    const std::vector<uint8_t> before = Render(second);
    EXPECT_EQ(gpu::ProgramCache::Get().EntryCount(context), entries) << "one program per distinct source";
    EXPECT_EQ(first.StageOf<fx::ScaledOutput>().Target().Target(),
              second.StageOf<fx::ScaledOutput>().Target().Target());
    EXPECT_EQ(gpu::PoolUsersOf(second.StageOf<fx::ScaledOutput>().Target()), 2);

    // Changing one instance's scale moves only its slot.
    second.Set("Render_Scale", 3.0f);
    // 50% needs 48x32 instead of 72x48, so the second instance takes another target and the user
    // count of the first one's falls from 2 to 1.
    Render(second);
    EXPECT_NE(first.StageOf<fx::ScaledOutput>().Target().Target(),
              second.StageOf<fx::ScaledOutput>().Target().Target());
    EXPECT_EQ(gpu::PoolUsersOf(first.StageOf<fx::ScaledOutput>().Target()), 1);
    // Back to 75%, since the picture rendered below is compared with one made at that scale.
    second.Set("Render_Scale", 2.0f);

    // Removing the first leaves the second rendering the same picture.
    first.DeInitGL();
    // The count drops to 1, not 0, so the program must survive for the second instance.
    EXPECT_EQ(gpu::ProgramCache::Get().UsersOfProgram(context, program), 1);
    const std::vector<uint8_t> after = Render(second);
    // Equality is exact here: same instance, input and scale, with a change of scale and the
    // other's removal in between.
    EXPECT_EQ(before, after);
}

TEST_F(PipelineTest, ACachedProgramDeletedBehindTheCacheIsReplaced) {
    void* context = platform::CurrentGLContext();
    Ghostweave& first = Make();
    const GLuint stale = first.GetMainProgram().Name();
    // Only GL learns of this deletion; the cache still holds the old name.
    glDeleteProgram(stale);
    const size_t entries = gpu::ProgramCache::Get().EntryCount(context);
    Ghostweave& second = Make();
    // The new name is not compared with the stale one, because GL may hand out a deleted name
    // again.
    EXPECT_TRUE(glIsProgram(second.GetMainProgram().Name()));
    // The stale entry still counts, as the first instance has not released it, so its replacement
    // raises the total by one.
    EXPECT_EQ(gpu::ProgramCache::Get().EntryCount(context), entries + 1);
    Render(second);
}

TEST_F(PipelineTest, CleanUpTwiceIsHarmlessAndTheNextFrameStartsOver) {
    Ghostweave& effect = Make();
    effect.Set("Render_Scale", 2.0f);
    Render(effect);
    effect.DeInitGL();
    effect.DeInitGL();
    // The stages can still be asked after clean-up because they belong to the effect object; it is
    // their GL resources that must be gone.
    EXPECT_EQ(effect.StageOf<fx::ScaledOutput>().Target().Target(), nullptr);
    EXPECT_FALSE(effect.StageOf<fx::MaskField>().Field().Exists());
    // The same object is set up again, not a new one, so anything left over from its first life
    // would show in the next frame.
    EXPECT_EQ(effect.InitGL({0, 0, kWidth, kHeight}), ffgl::kSuccess);
    Render(effect);
    EXPECT_TRUE(effect.StageOf<fx::MaskField>().Field().Exists());
}

// An effect that reads the framework's beat clock, so the uniform is live.
class BeatProbe : public FXBase {
public:
    // A uniform the shader does not use may be removed, and could then not be read back. Scaled by
    // 1e-9 it stays in use, yet a clock of 1.6 adds far less than one 8-bit step to the colour.
    BeatProbe() {
        SetupEffect("void main()\n{\n    fragColor = srcPM(i_uv / maxUV) + vec4(beatClock) * 1e-9;\n}\n",
                    false, 0, 0);
    }
};

TEST_F(PipelineTest, BarCounterCountsWrapsOfTheBarPhase) {
    BeatProbe effect;
    ASSERT_EQ(effect.InitGL({0, 0, kWidth, kHeight}), ffgl::kSuccess);
    const struct {
        float phase;
        float bars;
    } steps[] = {{0.2f, 0.0f}, {0.95f, 0.0f}, {0.05f, 1.0f}, {0.6f, 1.0f}, {0.3f, 1.0f}, {0.0f, 1.0f}};
    for (const auto& s : steps) {
        // The phase is set before the frame and the count read after it, once per step. The steps
        // build on one another, so their order matters.
        effect.SetBeatInfo(120.0f, s.phase);
        Render(effect);
        ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        EXPECT_EQ(effect.BarCount(), s.bars) << "phase " << s.phase;
        float beatClock = 0.0f;
        const GLuint program = effect.GetMainProgram().Name();
        glGetUniformfv(program, glGetUniformLocation(program, "beatClock"), &beatClock);
        // The clock joins both values: one counted bar and a phase of 0.6 give 1.6.
        EXPECT_FLOAT_EQ(beatClock, s.bars + s.phase);
    }
    effect.DeInitGL();
}

}  // namespace
