// The one image comparison rendered pictures are judged with: the largest and
// the mean difference against the caller's tolerances, NaN failing whatever
// they are, and the pictures a failure leaves beside the expected file.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "harness/media/Image.h"
#include "harness/media/ImageComparison.h"

namespace {

namespace fs = std::filesystem;

// Fills a picture with one RGBA value, four bytes a pixel, so that the difference between two such
// pictures can be worked out by hand.
media::Image Flat(uint32_t width, uint32_t height, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    media::Image image(width, height);
    for (size_t i = 0; i < image.pixels.size(); i += 4) {
        image.pixels[i] = r;
        image.pixels[i + 1] = g;
        image.pixels[i + 2] = b;
        image.pixels[i + 3] = a;
    }
    return image;
}

TEST(ImageComparison, SamePicturesPass) {
    const media::Image picture = Flat(4, 3, 10, 20, 30, 255);
    const media::Comparison c =
        media::CompareImages(picture, picture, media::Alpha::kPremultiplied, {0.0, 0.0});
    EXPECT_TRUE(c.passed);
    EXPECT_EQ(c.largest, 0.0);
    EXPECT_EQ(c.mean, 0.0);
    // The count is of channel values, not pixels: 12 pixels with 4 channels make 48.
    EXPECT_EQ(c.values, 4u * 3u * 4u);
    EXPECT_EQ(c.differingValues, 0u);
}

TEST(ImageComparison, LargestDifferenceAtItsToleranceIsInsideAndOneStepMoreIsOut) {
    const media::Image expected = Flat(4, 4, 100, 100, 100, 255);
    media::Image actual = expected;
    actual.Pixel(2, 1)[1] = 103;  // one value three steps off
    // One of 64 values is off by 3, so the mean is 0.046875, far inside the 1.0 allowed. Only the
    // largest difference can decide this test.
    const double mean = 3.0 / (4 * 4 * 4);
    media::Comparison c =
        media::CompareImages(expected, actual, media::Alpha::kPremultiplied, {3.0, 1.0});
    EXPECT_TRUE(c.passed);
    EXPECT_EQ(c.largest, 3.0);
    EXPECT_DOUBLE_EQ(c.mean, mean);
    EXPECT_EQ(c.differingValues, 1u);
    // A difference equal to the tolerance is not over it: the limit is inclusive.
    EXPECT_EQ(c.pixelsOverTolerance, 0u);

    // The same pictures with the limit lowered to 2: now 3 is too much, and x and y must name the
    // one pixel that was changed.
    c = media::CompareImages(expected, actual, media::Alpha::kPremultiplied, {2.0, 1.0});
    EXPECT_FALSE(c.passed);
    EXPECT_EQ(c.pixelsOverTolerance, 1u);
    EXPECT_EQ(c.x, 2u);
    EXPECT_EQ(c.y, 1u);
}

TEST(ImageComparison, MeanOverItsToleranceFailsWhileEveryValueIsWithinTheLargest) {
    const media::Image expected = Flat(8, 8, 50, 50, 50, 255);
    const media::Image actual = Flat(8, 8, 51, 51, 51, 255);  // every colour value one step off
    // Alpha is equal in both pictures, so three channels of four differ by 1: 192 over 256 values
    // is 0.75.
    const double mean = 3.0 / 4.0;
    // A mean exactly at its tolerance still passes, like the largest difference does.
    EXPECT_TRUE(media::CompareImages(expected, actual, media::Alpha::kPremultiplied, {1.0, mean})
                    .passed);
    // Only the mean limit moves, from 0.75 to 0.74. The largest difference is still at its own
    // limit of 1, so the failure can come from nothing but the mean.
    const media::Comparison c =
        media::CompareImages(expected, actual, media::Alpha::kPremultiplied, {1.0, mean - 0.01});
    EXPECT_FALSE(c.passed);
    EXPECT_EQ(c.largest, 1.0);
    EXPECT_DOUBLE_EQ(c.mean, mean);
}

TEST(ImageComparison, NaNOnEitherSideFailsWhateverTheTolerance) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // No finite difference in this test comes near these limits, so a failure must come from the
    // NaN handling itself.
    const media::Tolerance anything{1e30, 1e30};
    std::vector<float> expected(3 * 2 * 4, 0.5f);
    std::vector<float> actual = expected;
    // Row 1 of a picture 3 wide, column 2, is pixel 5. Its alpha is float 5 * 4 + 3 = 23, the last
    // of the 24.
    actual[(1 * 3 + 2) * 4 + 3] = nan;  // alpha of the pixel at 2,1
    media::Comparison c = media::CompareImages(expected.data(), actual.data(), 3, 2, anything);
    EXPECT_FALSE(c.passed);
    EXPECT_EQ(c.nanValues, 1u);
    EXPECT_EQ(c.pixelsOverTolerance, 1u);
    EXPECT_EQ(c.x, 2u);
    EXPECT_EQ(c.y, 1u);
    EXPECT_EQ(c.largest, 0.0) << "a NaN is no number to take the largest of";

    // A NaN compares false with everything, so a plain "difference > tolerance" check would let it
    // through. Each side is tried alone, and then both, where identical data must fail too.
    c = media::CompareImages(actual.data(), expected.data(), 3, 2, anything);
    EXPECT_FALSE(c.passed) << "NaN in the expected picture";
    c = media::CompareImages(actual.data(), actual.data(), 3, 2, anything);
    EXPECT_FALSE(c.passed) << "NaN on both sides at the same place";
}

TEST(ImageComparison, InfinityIsADifferenceBeyondAnyTolerance) {
    std::vector<float> expected(4, 1.0f);
    std::vector<float> actual = expected;
    // Infinity minus 1 is still infinity, which exceeds even 1e30. Unlike NaN, it can be caught by
    // an ordinary comparison.
    actual[0] = std::numeric_limits<float>::infinity();
    EXPECT_FALSE(media::CompareImages(expected.data(), actual.data(), 1, 1, {1e30, 1e30}).passed);
}

TEST(ImageComparison, PicturesOfDifferentSizesFail) {
    // A tolerance of 255 admits any 8-bit difference, and the pixels are all zero anyway, so only
    // the extra row can make this fail.
    const media::Comparison c = media::CompareImages(
        Flat(4, 4, 0, 0, 0, 0), Flat(4, 5, 0, 0, 0, 0), media::Alpha::kStraight, {255.0, 255.0});
    EXPECT_FALSE(c.passed);
    EXPECT_FALSE(c.sameSize);
}

// With alpha 0, red and green both premultiply to zero and match exactly. Declared as already
// premultiplied, the same bytes are compared as they are, and the colours differ by 255.
TEST(ImageComparison, StraightAlphaIgnoresTheColourOfTransparentPixels) {
    const media::Image expected = Flat(2, 2, 255, 0, 0, 0);
    const media::Image actual = Flat(2, 2, 0, 255, 0, 0);
    EXPECT_TRUE(media::CompareImages(expected, actual, media::Alpha::kStraight, {0.0, 0.0}).passed);
    EXPECT_FALSE(
        media::CompareImages(expected, actual, media::Alpha::kPremultiplied, {0.0, 0.0}).passed);
}

// Gives each test a folder of its own, named after the test, and the path of an expected picture
// in it. SetUp makes only the folder: a test that wants the expected file on disk has to save it.
class ImageComparisonFiles : public testing::Test {
protected:
    void SetUp() override {
        folder_ = fs::path(RENDERER_WORK_DIR) / "image-comparison" /
                  testing::UnitTest::GetInstance()->current_test_info()->name();
        // Pictures left by an earlier run would spoil the checks on which files exist, so the
        // folder is emptied before it is made again.
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        expectedPath_ = (folder_ / "expected.png").string();
    }
    fs::path folder_;
    std::string expectedPath_;
};

TEST_F(ImageComparisonFiles, FailureWritesTheActualAndTheDifferenceBesideTheExpected) {
    const media::Image expected = Flat(4, 2, 40, 40, 40, 255);
    media::Image actual = expected;
    actual.Pixel(1, 0)[2] = 42;  // blue two steps off
    actual.Pixel(3, 1)[3] = 251;  // alpha four steps off
    media::SavePng(expected, expectedPath_);

    // The differences of 2 and 4 are over the limit of 1, while the mean, 6 over 32 values, is
    // inside its own. The last argument is the factor that brightens the difference picture.
    const media::Comparison c = media::CompareWithExpectedFile(
        expected, expectedPath_, actual, media::Alpha::kPremultiplied, {1.0, 1.0}, 10);
    EXPECT_FALSE(c.passed);
    EXPECT_EQ(media::ActualPicturePath(expectedPath_), (folder_ / "expected.actual.png").string());
    EXPECT_EQ(media::DifferencePicturePath(expectedPath_), (folder_ / "expected.diff.png").string());
    ASSERT_TRUE(fs::exists(folder_ / "expected.actual.png"));
    ASSERT_TRUE(fs::exists(folder_ / "expected.diff.png"));

    const media::Image writtenActual = media::LoadPng((folder_ / "expected.actual.png").string());
    // The actual picture is saved as it is, with no brightening, and PNG is lossless, so every
    // byte must come back.
    EXPECT_EQ(writtenActual.pixels, actual.pixels);

    const media::Image diff = media::LoadPng((folder_ / "expected.diff.png").string());
    ASSERT_EQ(diff.width, 4u);
    ASSERT_EQ(diff.height, 2u);
    const uint8_t* same = diff.Pixel(0, 0);
    EXPECT_EQ(same[0], 0);
    EXPECT_EQ(same[3], 255) << "the difference is opaque";
    const uint8_t* blue = diff.Pixel(1, 0);
    EXPECT_EQ(blue[0], 0);
    EXPECT_EQ(blue[2], 20) << "two steps, ten times brighter";
    // Alpha went from 255 to 251: four steps times ten is 40. The difference picture is itself
    // opaque, so its own alpha channel could not show this.
    const uint8_t* alpha = diff.Pixel(3, 1);
    EXPECT_EQ(alpha[0], 40) << "an alpha difference shows in every colour channel";
    EXPECT_EQ(alpha[1], 40);
    EXPECT_EQ(alpha[2], 40);
}

TEST_F(ImageComparisonFiles, PassWritesNothing) {
    const media::Image expected = Flat(4, 2, 40, 40, 40, 255);
    media::Image actual = expected;
    // One step off is exactly the tolerance, so the pictures differ and still pass. This shows
    // that files depend on failure, not on a difference being there.
    actual.Pixel(1, 0)[2] = 41;
    const media::Comparison c = media::CompareWithExpectedFile(
        expected, expectedPath_, actual, media::Alpha::kPremultiplied, {1.0, 1.0});
    EXPECT_TRUE(c.passed);
    EXPECT_FALSE(fs::exists(folder_ / "expected.actual.png"));
    EXPECT_FALSE(fs::exists(folder_ / "expected.diff.png"));
}

TEST_F(ImageComparisonFiles, DifferentSizesWriteTheActualOnly) {
    const media::Image expected = Flat(4, 2, 40, 40, 40, 255);
    // Pictures of 4x2 and 2x2 have no pixel by pixel difference to draw, but the actual one is
    // still worth looking at and must be written.
    const media::Image actual = Flat(2, 2, 40, 40, 40, 255);
    EXPECT_FALSE(media::CompareWithExpectedFile(expected, expectedPath_, actual,
                                                media::Alpha::kStraight, {255.0, 255.0})
                     .passed);
    EXPECT_TRUE(fs::exists(folder_ / "expected.actual.png"));
    EXPECT_FALSE(fs::exists(folder_ / "expected.diff.png"));
}

}  // namespace
