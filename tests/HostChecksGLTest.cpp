// A host's view of the plug-in: after every call the GL state is the one it
// had, and instance life cycles give back every GL object they made.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "GLTestSupport.h"
#include "harness/HostFramebuffer.h"
#include "harness/Instance.h"
#include "harness/Texture.h"
#include "harness/checks/GLObjectCounts.h"
#include "harness/checks/GLStateSnapshot.h"

namespace {

using hostchecks::Capture;
using hostchecks::JoinLines;

// Looks the name up in the one loaded Ghostweave library. An unknown name fails the test but still
// yields 0, so the test then carries on with whatever parameter has index 0.
uint32_t Parameter(const char* name) {
    return testsupport::ParameterIndex(testsupport::Ghostweave(), name);
}

class HostChecksTest : public testing::Test {
protected:
    // The context comes first: the texture, the framebuffer and the raw GL calls below all need it
    // current.
    void SetUp() override {
        testsupport::Context();
        std::vector<uint8_t> pixels(48 * 32 * 4);
        for (size_t i = 0; i < pixels.size(); i += 4) {
            const int x = static_cast<int>(i / 4) % 48;
            // Columns 13 to 35 are opaque and the rest are empty. Colour is half of alpha, 127
            // against 255, so it never exceeds alpha and the picture is valid as premultiplied
            // colour.
            const uint8_t a = x > 12 && x < 36 ? 255 : 0;
            pixels[i] = pixels[i + 1] = pixels[i + 2] = a / 2;
            pixels[i + 3] = a;
        }
        input_ = harness::Texture::FromRGBA8(48, 32, pixels.data());
        target_ = std::make_unique<harness::HostFramebuffer>(48, 32);
        // A host with its own opinions: a clear colour and a viewport of its own.
        target_->Bind();
        // Smaller than the 48 x 32 target and off its corner: 2 + 44 = 46 and 1 + 30 = 31 leave a
        // border of two columns at each side and one row at top and bottom.
        glViewport(2, 1, 44, 30);
        glClearColor(0.1f, 0.2f, 0.3f, 0.4f);
    }
    void TearDown() override {
        target_.reset();
        input_ = harness::Texture();
    }

    // Hands back the plug-in's own answer without judging it, since some tests expect a frame to
    // fail. The record is a local and the call gets its address, so it is good for this one call
    // only.
    bool Frame(harness::Instance& instance) {
        FFGLTexture record = input_.Record();
        return instance.Process({&record}, target_->Fbo());
    }

    harness::Texture input_;
    std::unique_ptr<harness::HostFramebuffer> target_;
};

TEST_F(HostChecksTest, EveryHostCallLeavesTheGLStateAsItWas) {
    // Takes a snapshot on each side of one host call and names the call when they differ. It
    // compares with `before` itself, without the allowances of HostsOwnState::Expected, because
    // this test sets no program or textures of its own. Reading the GL error here ties it to the
    // step that raised it.
    auto unchanged = [](const char* what, const std::function<void()>& call) {
        const hostchecks::GLStateSnapshot before = Capture();
        call();
        const std::vector<std::string> d = hostchecks::Differences(before, Capture());
        EXPECT_TRUE(d.empty()) << what << ":\n" << JoinLines(d);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << what;
    };
    std::unique_ptr<harness::Instance> instance;
    unchanged("instantiate", [&] {
        instance = std::make_unique<harness::Instance>(testsupport::Ghostweave(), FFGLViewport{2, 1, 44, 30});
    });
    // The rows build on each other: they all go to the same instance and nothing is set back.
    // Studio 3D, for example, is drawn while Render_Scale is still 3, and the last row returns to
    // 75% with Material still at 9. Reordering rows changes what is tested.
    const struct {
        const char* label;
        uint32_t parameter;
        float value;
    } frames[] = {
        {"frame at full scale", Parameter("Render_Scale"), 1.0f},
        {"frame at 75%", Parameter("Render_Scale"), 2.0f},
        {"frame at 50%", Parameter("Render_Scale"), 3.0f},
        {"frame with Studio 3D", Parameter("Studio_3D"), 1.0f},
        {"frame with the motion reveal", Parameter("Motion_Mode"), 1.0f},
        {"frame with debris (Sparks)", Parameter("Material"), 9.0f},
        {"frame with debris at 75%", Parameter("Render_Scale"), 2.0f},
    };
    for (const auto& f : frames) {
        // Checked apart from the frame, so a change of state is pinned on the setter or on the
        // drawing.
        unchanged("set parameter", [&] { instance->SetParameter(f.parameter, f.value); });
        unchanged(f.label, [&] { EXPECT_TRUE(Frame(*instance)); });
    }
    // Swaps the sides, 44 x 30 to 30 x 44, so width and height both change before the next frame.
    unchanged("resize", [&] { instance->Resize(FFGLViewport{0, 0, 30, 44}); });
    unchanged("frame after a resize", [&] { EXPECT_TRUE(Frame(*instance)); });
    // A frame with no input has to be refused, and the refusal must leave the state alone just as
    // a drawn frame does.
    unchanged("frame without input", [&] { EXPECT_FALSE(instance->Process({}, target_->Fbo())); });
    // Called explicitly rather than left to the destructor, so that the clean-up too runs between
    // two snapshots.
    unchanged("de-instantiate", [&] { instance->Deinstantiate(); });
}

// A host that leaves its own state around when it calls the plug-in: each
// piece alone, then all at once.
class HostsOwnState {
public:
    // Makes the objects but leaves none of them bound; a piece puts them in place later. Needs a
    // current context.
    HostsOwnState() {
        glGenTextures(3, textures_);
        for (GLuint texture : textures_) {
            glBindTexture(GL_TEXTURE_2D, texture);
            // Opaque magenta, which the grey test picture does not contain, so sampling a host
            // texture by mistake shows up in the output.
            const uint8_t loud[4] = {255, 0, 255, 255};
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, loud);
        }
        glBindTexture(GL_TEXTURE_2D, 0);
        // A sampler object overrides the filter and wrap settings of the texture on its unit, so
        // one left bound while the plug-in draws could change how its textures are read.
        glGenSamplers(1, &sampler_);
        glSamplerParameteri(sampler_, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glSamplerParameteri(sampler_, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glSamplerParameteri(sampler_, GL_TEXTURE_WRAP_S, GL_REPEAT);
        glGenVertexArrays(1, &vertexArray_);
        glGenBuffers(1, &unpackBuffer_);
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, unpackBuffer_);
        // While an unpack buffer is bound, GL takes the data pointer of a texture upload as an
        // offset into it. These 16 bytes hold only four RGBA8 texels, so a larger upload made with
        // it still bound raises a GL error.
        glBufferData(GL_PIXEL_UNPACK_BUFFER, 16, nullptr, GL_STREAM_DRAW);
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
        const char* vertex = "#version 410 core\nvoid main() { gl_Position = vec4(0.0); }\n";
        const GLuint shader = glCreateShader(GL_VERTEX_SHADER);
        glShaderSource(shader, 1, &vertex, nullptr);
        glCompileShader(shader);
        program_ = glCreateProgram();
        glAttachShader(program_, shader);
        glLinkProgram(program_);
        // Only marks the shader for deletion: it stays attached and goes when the program is
        // deleted.
        glDeleteShader(shader);
    }
    // Reset() should have run before this. GL merely flags a program that is still current, and
    // would free it only once another one takes its place.
    ~HostsOwnState() {
        glDeleteTextures(3, textures_);
        glDeleteSamplers(1, &sampler_);
        glDeleteVertexArrays(1, &vertexArray_);
        glDeleteBuffers(1, &unpackBuffer_);
        glDeleteProgram(program_);
    }

    struct Piece {
        const char* label;
        std::function<void(HostsOwnState&)> apply;
    };
    // Every piece needs its undoing in Reset(), or it leaks into the pictures after it. The order
    // matters as well: the throwing test picks pieces 0 and 2 by position.
    static const std::vector<Piece>& Pieces() {
        static const std::vector<Piece> pieces = {
            {"textures on units 1, 7 and 20, unit 3 active",
             [](HostsOwnState& h) {
                 for (int i = 0; i < 3; ++i) {
                     glActiveTexture(GL_TEXTURE0 + kHostUnits[i]);
                     glBindTexture(GL_TEXTURE_2D, h.textures_[i]);
                 }
                 // Neither unit 0 nor a unit that holds a host texture, so a plug-in that binds
                 // without choosing its unit first works on the wrong one.
                 glActiveTexture(GL_TEXTURE3);
             }},
            {"a program and a vertex array",
             [](HostsOwnState& h) {
                 glUseProgram(h.program_);
                 glBindVertexArray(h.vertexArray_);
             }},
            {"additive blending", [](HostsOwnState&) {
                 glEnable(GL_BLEND);
                 glBlendFunc(GL_ONE, GL_ONE);
             }},
            {"a scissor box", [](HostsOwnState&) {
                 glEnable(GL_SCISSOR_TEST);
                 // Only 25 pixels could be drawn if this box stayed in force during the frame.
                 glScissor(3, 3, 5, 5);
             }},
            {"red and alpha masked", [](HostsOwnState&) { glColorMask(GL_FALSE, GL_TRUE, GL_TRUE, GL_FALSE); }},
            {"front and back faces culled", [](HostsOwnState&) {
                 glEnable(GL_CULL_FACE);
                 glCullFace(GL_FRONT_AND_BACK);
             }},
            {"lines only", [](HostsOwnState&) { glPolygonMode(GL_FRONT_AND_BACK, GL_LINE); }},
            {"rasterizer discard", [](HostsOwnState&) { glEnable(GL_RASTERIZER_DISCARD); }},
            {"an inverting logic op", [](HostsOwnState&) {
                 glEnable(GL_COLOR_LOGIC_OP);
                 glLogicOp(GL_INVERT);
             }},
            {"a depth test that always fails", [](HostsOwnState&) {
                 glEnable(GL_DEPTH_TEST);
                 glDepthFunc(GL_NEVER);
             }},
            {"nearest, repeating sampler objects on units 0, 1 and 7",
             [](HostsOwnState& h) {
                 // Units 0 and 1 are among those the frame uses, while 7 is outside them;
                 // CaptureExtra() reads the same three.
                 for (GLuint unit : {0u, 1u, 7u}) glBindSampler(unit, h.sampler_);
             }},
            {"a pixel-unpack buffer", [](HostsOwnState& h) {
                 glBindBuffer(GL_PIXEL_UNPACK_BUFFER, h.unpackBuffer_);
             }},
        };
        return pieces;
    }

    // Back to the state a host is supposed to hand over.
    static void Reset() {
        for (int unit : kHostUnits) {
            glActiveTexture(GL_TEXTURE0 + unit);
            glBindTexture(GL_TEXTURE_2D, 0);
        }
        glActiveTexture(GL_TEXTURE0);
        for (GLuint unit : {0u, 1u, 7u}) glBindSampler(unit, 0);
        glUseProgram(0);
        glBindVertexArray(0);
        glDisable(GL_BLEND);
        glBlendFunc(GL_ONE, GL_ZERO);
        glDisable(GL_SCISSOR_TEST);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glDisable(GL_CULL_FACE);
        glCullFace(GL_BACK);
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
        glDisable(GL_RASTERIZER_DISCARD);
        glDisable(GL_COLOR_LOGIC_OP);
        glDisable(GL_DEPTH_TEST);
        glDepthFunc(GL_LESS);
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    }

    // What the host may expect after a call: everything as it left it,
    // except what every call of the plug-in does (no program current, unit
    // 0 active, the frame's units empty: it always binds 0, 1 and 2).
    static hostchecks::GLStateSnapshot Expected(hostchecks::GLStateSnapshot before) {
        // Works on its own copy. With the host's textures on units 1, 7 and 20 and unit 3 active,
        // this expects unit 1 empty, 7 and 20 untouched and unit 0 active.
        before.program = 0;
        before.activeTexture = GL_TEXTURE0;
        for (int unit : {0, 1, 2}) before.texture2D[unit] = 0;
        return before;
    }
    struct Extra {
        bool rasterizerDiscard, logicOp;
        // Bindings of units 0, 1 and 7, in that order.
        GLint samplers[3], unpackBuffer;
        bool operator==(const Extra& o) const {
            return rasterizerDiscard == o.rasterizerDiscard && logicOp == o.logicOp &&
                   std::equal(samplers, samplers + 3, o.samplers) && unpackBuffer == o.unpackBuffer;
        }
    };
    // State the snapshot does not cover.
    static Extra CaptureExtra() {
        Extra e{};
        e.rasterizerDiscard = glIsEnabled(GL_RASTERIZER_DISCARD);
        e.logicOp = glIsEnabled(GL_COLOR_LOGIC_OP);
        // The sampler binding can be queried only for the active unit, so the loop has to switch
        // units. The host's choice is put back afterwards, because the frame that follows must
        // still meet it.
        GLint active = 0;
        glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
        int i = 0;
        for (GLenum unit : {0u, 1u, 7u}) {
            glActiveTexture(GL_TEXTURE0 + unit);
            glGetIntegerv(GL_SAMPLER_BINDING, &e.samplers[i++]);
        }
        glActiveTexture(static_cast<GLenum>(active));
        glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &e.unpackBuffer);
        return e;
    }

private:
    // textures_[i] belongs on unit kHostUnits[i], so the two arrays must keep the same length.
    static constexpr int kHostUnits[3] = {1, 7, 20};
    GLuint textures_[3] = {};
    GLuint sampler_ = 0;
    GLuint vertexArray_ = 0;
    GLuint unpackBuffer_ = 0;
    GLuint program_ = 0;
};

TEST_F(HostChecksTest, AHostsOwnStateSurvivesAFrameAndDoesNotChangeThePicture) {
    harness::PluginLibrary& plugin = testsupport::Ghostweave();
    // Keeps the programs alive between the instances below, as a host with
    // the effect in another layer would.
    harness::Instance keeper(plugin, FFGLViewport{2, 1, 44, 30});
    // Draws the first frame of a fresh instance each time, so no history from an earlier picture
    // can cause a difference. The piece is applied after the instance is made: only the frame has
    // to cope with it. Both pointers are null for the clean reference.
    auto picture = [&](HostsOwnState* host, const HostsOwnState::Piece* piece) {
        target_->Clear(0.1f, 0.2f, 0.3f, 0.4f);
        glViewport(2, 1, 44, 30);
        harness::Instance instance(plugin, FFGLViewport{2, 1, 44, 30});
        if (piece) piece->apply(*host);
        const hostchecks::GLStateSnapshot before = Capture();
        const HostsOwnState::Extra extra = HostsOwnState::CaptureExtra();
        EXPECT_TRUE(Frame(instance));
        const std::vector<std::string> d =
            hostchecks::Differences(HostsOwnState::Expected(before), Capture());
        const char* label = piece ? piece->label : "clean state";
        EXPECT_TRUE(d.empty()) << label << ":\n" << JoinLines(d);
        // No allowance here: sampler bindings, unpack buffer, discard and logic op must come back
        // exactly as the host had them.
        EXPECT_TRUE(HostsOwnState::CaptureExtra() == extra) << label;
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << label;
        HostsOwnState::Reset();
        return target_->ReadRGBA8();
    };
    // Counts unequal bytes and adds any difference in length, so pictures of different sizes never
    // pass as equal. The larger size comes first in the subtraction because unsigned values would
    // wrap.
    auto differingBytes = [](const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
        size_t n = 0;
        for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) n += a[i] != b[i];
        return n + (a.size() > b.size() ? a.size() - b.size() : b.size() - a.size());
    };
    const std::vector<uint8_t> clean = picture(nullptr, nullptr);
    HostsOwnState host;
    for (const HostsOwnState::Piece& piece : HostsOwnState::Pieces())
        EXPECT_EQ(differingBytes(picture(&host, &piece), clean), 0u) << piece.label;

    // Applies every piece in list order before a single frame, to catch state that does harm only
    // in combination.
    HostsOwnState::Piece everything{"all at once", [](HostsOwnState& h) {
        for (const HostsOwnState::Piece& piece : HostsOwnState::Pieces()) piece.apply(h);
    }};
    EXPECT_EQ(differingBytes(picture(&host, &everything), clean), 0u) << "all at once";
}

TEST_F(HostChecksTest, AFrameThatThrowsFailsAndLeavesTheHostsState) {
    harness::PluginLibrary& plugin = testsupport::Plugin(THROWING_PLUGIN);
    harness::Instance instance(plugin, FFGLViewport{2, 1, 44, 30});
    // Looked up in the throwing plug-in itself, since Parameter() would ask Ghostweave for its
    // index.
    const uint32_t renderScale = testsupport::ParameterIndex(plugin, "Render_Scale");
    for (float scale : {1.0f, 2.0f}) {  // straight into the host's framebuffer, then scaled
        instance.SetParameter(renderScale, scale);
        HostsOwnState host;
        HostsOwnState::Pieces()[0].apply(host);  // the host's own textures
        HostsOwnState::Pieces()[2].apply(host);  // and blending
        target_->Bind();
        glViewport(2, 1, 44, 30);
        const hostchecks::GLStateSnapshot before = Capture();
        EXPECT_FALSE(Frame(instance)) << "scale option " << scale;
        // The same allowances as after a good frame: even when it fails, the plug-in must leave no
        // program current, unit 0 active and units 0 to 2 empty.
        const std::vector<std::string> d =
            hostchecks::Differences(HostsOwnState::Expected(before), Capture());
        EXPECT_TRUE(d.empty()) << "scale option " << scale << ":\n" << JoinLines(d);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        HostsOwnState::Reset();
    }
}

TEST_F(HostChecksTest, LifeCyclesGiveBackEveryGLObject) {
    // Warm the process up first: the first instance of a process also makes
    // objects that live as long as the process (none in this plug-in, but
    // the driver's own are counted too).
    const uint32_t renderScale = Parameter("Render_Scale"), material = Parameter("Material"),
                   debris = Parameter("Debris"), motionMode = Parameter("Motion_Mode");
    { harness::Instance warm(testsupport::Ghostweave(), FFGLViewport{0, 0, 48, 32}); Frame(warm); }
    const hostchecks::GLObjectCounts before = hostchecks::Count();
    // Repeating the cycle makes a leak grow: one object lost per instance would show as six after
    // three rounds of two.
    for (int round = 0; round < 3; ++round) {
        harness::Instance a(testsupport::Ghostweave(), FFGLViewport{0, 0, 48, 32});
        harness::Instance b(testsupport::Ghostweave(), FFGLViewport{0, 0, 48, 32});
        a.SetParameter(renderScale, 2.0f);
        a.SetParameter(material, 1.0f);  // debris, "Auto"
        a.SetParameter(debris, 1.0f);
        b.SetParameter(motionMode, 1.0f);
        // The frames of the two instances alternate, so each draws while the other is alive and
        // set up differently.
        for (int i = 0; i < 2; ++i) {
            EXPECT_TRUE(Frame(a));
            EXPECT_TRUE(Frame(b));
        }
        a.Resize(FFGLViewport{0, 0, 32, 48});  // a new field grid
        b.Resize(FFGLViewport{0, 0, 96, 64});  // same grid, new scale target size
        b.SetParameter(renderScale, 3.0f);
        EXPECT_TRUE(Frame(a));
        EXPECT_TRUE(Frame(b));
    }
    // Counted after the last round's instances have gone out of scope, so whatever is still there
    // was left behind.
    const std::vector<std::string> d = hostchecks::Differences(before, hostchecks::Count());
    EXPECT_TRUE(d.empty()) << JoinLines(d);
}

TEST_F(HostChecksTest, AFailedInstantiationLeavesNothingBehind) {
    // Loaded before the first count, so that anything made by loading is not blamed on the
    // instantiation.
    harness::PluginLibrary& broken = testsupport::Plugin(BROKEN_PLUGIN);
    const hostchecks::GLObjectCounts before = hostchecks::Count();
    const hostchecks::GLStateSnapshot state = Capture();
    testing::internal::CaptureStdout();
    FFGLViewport viewport{0, 0, 48, 32};
    // Calls the entry point directly, because the test needs the raw answer. The viewport is
    // passed by address and has to outlive the call.
    const FFMixed answer = broken.Call(ffgl::kInstantiateGL, ffgl::MixedPointer(&viewport));
    // Ends the capture before the first expectation, so that failure messages reach the real
    // output.
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(harness::IsFailPointer(answer));
    // Makes sure the instantiation failed at compiling the fragment shader and not for some other
    // reason, which would leave the clean-up after that error untested.
    EXPECT_NE(log.find("Fragment Shader error: "), std::string::npos) << log;
    const std::vector<std::string> objects = hostchecks::Differences(before, hostchecks::Count());
    EXPECT_TRUE(objects.empty()) << JoinLines(objects);
    const std::vector<std::string> d = hostchecks::Differences(state, Capture());
    EXPECT_TRUE(d.empty()) << JoinLines(d);
}

}  // namespace
