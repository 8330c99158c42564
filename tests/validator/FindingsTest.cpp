// What makes two problems one finding: the fault, not the sample that
// showed it or what else the same call did.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "harness/GLContext.h"
#include "harness/Texture.h"
#include "harness/validate/Checks.h"

namespace {

using validate::Picture;
using validate::Problems;

// A 4x2 picture of valid premultiplied grey with one pixel set.
Picture With(uint32_t x, uint32_t y, std::vector<float> pixel) {
    Picture picture;
    picture.width = 4;
    picture.height = 2;
    picture.rgba.assign(size_t(4) * 2 * 4, 0.25f);
    for (size_t i = 3; i < picture.rgba.size(); i += 4) picture.rgba[i] = 0.5f;
    std::copy(pixel.begin(), pixel.end(), picture.rgba.begin() + (size_t(y) * 4 + x) * 4);
    return picture;
}

std::vector<std::string> FindingsOf(const Picture& picture) {
    Problems problems;
    validate::CheckPremultiplied(problems, "frame 1", picture);
    return problems.Findings();
}

TEST(Findings, OneWayOfBeingInvalidIsOneFindingWhateverThePixel) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        const char* fault;
        Picture a, b;
    } same[] = {
        {"colour below 0", With(0, 0, {-0.2f, 0.1f, 0.1f, 0.5f}), With(2, 1, {0.1f, -0.4f, 0.1f, 0.5f})},
        {"not finite", With(0, 0, {nan, 0.0f, 0.0f, 1.0f}), With(1, 0, {0.0f, -nan, 0.0f, 1.0f})},
        {"colour above alpha", With(0, 0, {0.9f, 0.2f, 0.2f, 0.5f}), With(3, 1, {0.2f, 0.2f, 1.0f, 1e-3f})},
    };
    for (const auto& fault : same) {
        const std::vector<std::string> a = FindingsOf(fault.a), b = FindingsOf(fault.b);
        ASSERT_EQ(a.size(), 1u) << fault.fault;
        EXPECT_EQ(a, b) << fault.fault;
        EXPECT_NE(a[0].find(fault.fault), std::string::npos) << a[0];
    }
    // Two ways are two findings.
    EXPECT_NE(FindingsOf(same[0].a), FindingsOf(same[2].a));
    EXPECT_NE(FindingsOf(same[1].a), FindingsOf(same[2].a));
}

TEST(Findings, ThePictureTextStillShowsTheSample) {
    Problems problems;
    validate::CheckPremultiplied(problems, "frame 2", With(2, 1, {-0.5f, 0.1f, 0.1f, 0.5f}));
    EXPECT_EQ(problems.Text(), "frame 2: 1 pixels not valid premultiplied colour, first (-0.5, 0.1, 0.1, 0.5) at 2,1");
}

// A finding given with its place keeps the numbers that name the place.
TEST(Findings, GivenFindingsAreTakenAsWritten) {
    Problems problems;
    problems.Add("frame 1 left texture 7 on unit 3", "left a texture on unit 3", validate::Blame::kCase,
                 validate::Kind::kState);
    problems.Add("frame 2 left texture 9 on unit 5", "left a texture on unit 5", validate::Blame::kCase,
                 validate::Kind::kState);
    problems.Add("frame 3 left texture 8 on unit 3", "left a texture on unit 3", validate::Blame::kCase,
                 validate::Kind::kState);
    EXPECT_EQ(problems.Findings(), (std::vector<std::string>{"left a texture on unit 3", "left a texture on unit 5"}));
}

// A texture left on unit 0 is one finding whether the call left blending
// on beside it or not; blending is one of its own.
TEST(Findings, EachItemOfStateLeftChangedIsAFindingOfItsOwn) {
    // Kept to the end, as every GL test's: the driver's own blocks then stay
    // where the leak check knows them.
    harness::GLContext& context = harness::GLContext::KeepUntilExit(harness::GLContext::Create());
    context.MakeCurrent();
    const uint8_t texel[4] = {255, 0, 255, 255};
    const harness::Texture left = harness::Texture::FromRGBA8(1, 1, texel);
    const harness::Texture another = harness::Texture::FromRGBA8(1, 1, texel);
    const auto leave = [](const harness::Texture& texture, bool blend) {
        return [&texture, blend] {
            glActiveTexture(GL_TEXTURE0);
            glBindTexture(GL_TEXTURE_2D, texture.Handle());
            if (blend) glEnable(GL_BLEND);
        };
    };
    Problems alone, withBlend;
    validate::CheckCall(alone, "frame 1", leave(left, false));
    glBindTexture(GL_TEXTURE_2D, 0);
    validate::CheckCall(withBlend, "frame 2", leave(another, true));
    glDisable(GL_BLEND);
    glBindTexture(GL_TEXTURE_2D, 0);
    ASSERT_EQ(alone.Findings().size(), 1u) << alone.Text();
    EXPECT_NE(alone.Findings()[0].find("2D texture on unit 0"), std::string::npos) << alone.Findings()[0];
    const std::vector<std::string> both = withBlend.Findings();
    ASSERT_EQ(both.size(), 2u) << withBlend.Text();
    EXPECT_EQ(both[0], alone.Findings()[0]);
    EXPECT_NE(both[1].find("blend: off -> on"), std::string::npos) << both[1];
}

}  // namespace
