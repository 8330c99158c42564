// The platform services as the plug-in uses them, on whichever OS this is
// built for: the same checks run on Linux and, under Wine, on Windows.
// Files go to a fresh folder under the system's temporary folder; names
// with non-ASCII characters stand for a user folder like "C:\Users\Zoë".
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/Platform.h"

namespace fs = std::filesystem;

namespace {

// The runner (CTest, scripts/test-windows.sh) sets these two and leaves
// the third unset.
constexpr const char* kEmptyVariable = "FX_PLATFORM_TEST_EMPTY";
constexpr const char* kTextVariable = "FX_PLATFORM_TEST_TEXT";
constexpr const char* kUnsetVariable = "FX_PLATFORM_TEST_UNSET";
const std::string kText = "Gr\xC3\xBC\xC3\x9F" "e \xE6\x9D\xB1\xE4\xBA\xAC";  // "Grüße 東京"
const std::string kFolderName = "Zo\xC3\xAB \xE6\x9D\xB1";                      // "Zoë 東"

class PlatformFiles : public testing::Test {
protected:
    void SetUp() override {
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        root_ = fs::temp_directory_path() /
                fs::u8path(std::string("fx-platform-") + info->name() + "-" +
                           std::to_string(platform::MonotonicNanoseconds()));
        folder_ = root_ / fs::u8path(kFolderName);
        fs::create_directories(folder_);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    // The UTF-8 path the plug-in would build: folder + separator + name.
    std::string PathIn(const std::string& name) const {
        return folder_.u8string() + platform::PathSeparator() + name;
    }
    static std::string ReadAll(const std::string& utf8Path) {
        std::ifstream in(fs::u8path(utf8Path), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    fs::path root_;
    fs::path folder_;
};

}  // namespace

TEST(PlatformEnvironment, UnsetVariableHasNoValue) {
    EXPECT_FALSE(platform::GetEnv(kUnsetVariable).has_value());
}

TEST(PlatformEnvironment, EmptyVariableHasTheEmptyValue) {
    const auto value = platform::GetEnv(kEmptyVariable);
    ASSERT_TRUE(value.has_value()) << kEmptyVariable << " must be set to the empty string";
    EXPECT_EQ(*value, "");
}

TEST(PlatformEnvironment, ValueComesBackAsUtf8) {
    EXPECT_EQ(platform::GetEnv(kTextVariable).value_or("<unset>"), kText);
}

TEST(PlatformClock, WallClockAgreesWithTheSystemClock) {
    // Epoch and unit: both count nanoseconds from 1970 in UTC.
    const int64_t ours = platform::WallClockNanoseconds();
    const int64_t system = std::chrono::duration_cast<std::chrono::nanoseconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
    EXPECT_LT(std::llabs(ours - system), 5'000'000'000LL);
}

TEST(PlatformClock, MonotonicClockCountsNanoseconds) {
    // Our reads bracket the standard clock's, so our interval can only be
    // the longer one; a unit error makes it 1000 times off either way.
    const int64_t start = platform::MonotonicNanoseconds();
    const auto standardStart = std::chrono::steady_clock::now();
    std::chrono::steady_clock::duration standard{};
    do {
        standard = std::chrono::steady_clock::now() - standardStart;
    } while (standard < std::chrono::milliseconds(20));
    const int64_t ours = platform::MonotonicNanoseconds() - start;
    const int64_t standardNs = std::chrono::duration_cast<std::chrono::nanoseconds>(standard).count();
    EXPECT_GE(ours, standardNs);
    EXPECT_LT(ours, standardNs * 10);
}

TEST(PlatformTime, LocalTimeHasTheLogFormat) {
    const std::string text = platform::LocalTimeText("%Y-%m-%d %H:%M:%S");
    ASSERT_EQ(text.size(), 19u) << text;
    for (size_t i = 0; i < text.size(); ++i) {
        const char expected = i == 4 || i == 7 ? '-' : i == 10 ? ' ' : i == 13 || i == 16 ? ':' : '0';
        if (expected == '0') {
            EXPECT_TRUE(text[i] >= '0' && text[i] <= '9') << text;
        } else {
            EXPECT_EQ(text[i], expected) << text;
        }
    }
    EXPECT_GE(std::stoi(text.substr(0, 4)), 2024) << text;
}

TEST(PlatformTime, TooLongAResultIsEmpty) {
    EXPECT_EQ(platform::LocalTimeText("%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y"), "");
}

TEST(PlatformFolders, DocumentsFolderExistsAndHasNoTrailingSeparator) {
    const auto documents = platform::DocumentsFolder();
    ASSERT_TRUE(documents.has_value());
    ASSERT_FALSE(documents->empty());
    EXPECT_TRUE(platform::PathExists(*documents)) << *documents;
    EXPECT_NE(documents->back(), platform::PathSeparator()[0]) << *documents;
    EXPECT_TRUE(fs::is_directory(fs::u8path(*documents))) << *documents;
}

TEST_F(PlatformFiles, ExistenceOfFilesAndFolders) {
    const std::string file = PathIn("perf_on");
    std::ofstream(fs::u8path(file)) << "x";
    EXPECT_TRUE(platform::PathExists(file));
    EXPECT_TRUE(platform::PathExists(folder_.u8string()));
    // A folder named with its trailing separator, as candidate folders are.
    EXPECT_TRUE(platform::PathExists(folder_.u8string() + platform::PathSeparator()));
    EXPECT_FALSE(platform::PathExists(PathIn("missing")));
    EXPECT_FALSE(platform::PathExists(""));
}

TEST_F(PlatformFiles, AppendKeepsEveryByteAndAddsToTheEnd) {
    const std::string log = PathIn("perf.log");
    ASSERT_TRUE(platform::AppendToFile(log, "first\n"));
    ASSERT_TRUE(platform::AppendToFile(log, kText + "\r\n"));
    EXPECT_EQ(ReadAll(log), "first\n" + kText + "\r\n");
}

TEST_F(PlatformFiles, AppendNeverCreatesAFolder) {
    const std::string missingFolder = PathIn("WuqFX");
    EXPECT_FALSE(platform::AppendToFile(missingFolder + platform::PathSeparator() + "perf.log", "x\n"));
    EXPECT_FALSE(fs::exists(fs::u8path(missingFolder)));
}
