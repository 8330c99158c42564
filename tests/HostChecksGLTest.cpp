// A host's view of the plug-in: after every call the GL state is the one it
// had, and instance life cycles give back every GL object they made.
#include <gtest/gtest.h>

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

constexpr uint32_t kRenderScale = 22;
constexpr uint32_t kStudio3D = 12;
constexpr uint32_t kMotionMode = 8;

class HostChecksTest : public testing::Test {
protected:
    void SetUp() override {
        testsupport::Context();
        std::vector<uint8_t> pixels(48 * 32 * 4);
        for (size_t i = 0; i < pixels.size(); i += 4) {
            const int x = static_cast<int>(i / 4) % 48;
            const uint8_t a = x > 12 && x < 36 ? 255 : 0;
            pixels[i] = pixels[i + 1] = pixels[i + 2] = a / 2;
            pixels[i + 3] = a;
        }
        input_ = harness::Texture::FromRGBA8(48, 32, pixels.data());
        target_ = std::make_unique<harness::HostFramebuffer>(48, 32);
        // A host with its own opinions: a clear colour and a viewport of its own.
        target_->Bind();
        glViewport(2, 1, 44, 30);
        glClearColor(0.1f, 0.2f, 0.3f, 0.4f);
    }
    void TearDown() override {
        target_.reset();
        input_ = harness::Texture();
    }

    bool Frame(harness::Instance& instance) {
        FFGLTexture record = input_.Record();
        return instance.Process({&record}, target_->Fbo());
    }

    harness::Texture input_;
    std::unique_ptr<harness::HostFramebuffer> target_;
};

TEST_F(HostChecksTest, EveryHostCallLeavesTheGLStateAsItWas) {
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
    const struct {
        const char* label;
        uint32_t parameter;
        float value;
    } frames[] = {
        {"frame at full scale", kRenderScale, 1.0f},
        {"frame at 75%", kRenderScale, 2.0f},
        {"frame at 50%", kRenderScale, 3.0f},
        {"frame with Studio 3D", kStudio3D, 1.0f},
        {"frame with the motion reveal", kMotionMode, 1.0f},
    };
    for (const auto& f : frames) {
        unchanged("set parameter", [&] { instance->SetParameter(f.parameter, f.value); });
        unchanged(f.label, [&] { EXPECT_TRUE(Frame(*instance)); });
    }
    unchanged("resize", [&] { instance->Resize(FFGLViewport{0, 0, 30, 44}); });
    unchanged("frame after a resize", [&] { EXPECT_TRUE(Frame(*instance)); });
    unchanged("frame without input", [&] { EXPECT_FALSE(instance->Process({}, target_->Fbo())); });
    unchanged("de-instantiate", [&] { instance->Deinstantiate(); });
}

TEST_F(HostChecksTest, LifeCyclesGiveBackEveryGLObject) {
    // Warm the process up first: the first instance of a process also makes
    // objects that live as long as the process (none in this plug-in, but
    // the driver's own are counted too).
    { harness::Instance warm(testsupport::Ghostweave(), FFGLViewport{0, 0, 48, 32}); Frame(warm); }
    const hostchecks::GLObjectCounts before = hostchecks::Count();
    for (int round = 0; round < 3; ++round) {
        harness::Instance a(testsupport::Ghostweave(), FFGLViewport{0, 0, 48, 32});
        harness::Instance b(testsupport::Ghostweave(), FFGLViewport{0, 0, 48, 32});
        a.SetParameter(kRenderScale, 2.0f);
        b.SetParameter(kMotionMode, 1.0f);
        for (int i = 0; i < 2; ++i) {
            EXPECT_TRUE(Frame(a));
            EXPECT_TRUE(Frame(b));
        }
        a.Resize(FFGLViewport{0, 0, 32, 48});  // a new field grid
        b.Resize(FFGLViewport{0, 0, 96, 64});  // same grid, new scale target size
        b.SetParameter(kRenderScale, 3.0f);
        EXPECT_TRUE(Frame(a));
        EXPECT_TRUE(Frame(b));
    }
    const std::vector<std::string> d = hostchecks::Differences(before, hostchecks::Count());
    EXPECT_TRUE(d.empty()) << JoinLines(d);
}

TEST_F(HostChecksTest, AFailedInstantiationLeavesNothingBehind) {
    harness::PluginLibrary& broken = testsupport::Plugin(BROKEN_PLUGIN);
    const hostchecks::GLObjectCounts before = hostchecks::Count();
    const hostchecks::GLStateSnapshot state = Capture();
    testing::internal::CaptureStdout();
    FFGLViewport viewport{0, 0, 48, 32};
    const FFMixed answer = broken.Call(ffgl::kInstantiateGL, ffgl::MixedPointer(&viewport));
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(harness::IsFailPointer(answer));
    EXPECT_NE(log.find("Fragment Shader error: "), std::string::npos) << log;
    const std::vector<std::string> objects = hostchecks::Differences(before, hostchecks::Count());
    EXPECT_TRUE(objects.empty()) << JoinLines(objects);
    const std::vector<std::string> d = hostchecks::Differences(state, Capture());
    EXPECT_TRUE(d.empty()) << JoinLines(d);
}

}  // namespace
