// Linux's answer for the documents folder: $HOME/Documents when it exists,
// else $HOME itself, so a log still has a home on a machine without the
// XDG folders.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/Platform.h"

namespace fs = std::filesystem;

namespace {

class LinuxDocumentsFolder : public testing::Test {
protected:
    void SetUp() override {
        if (const char* home = std::getenv("HOME")) savedHome_ = home;
        home_ = fs::temp_directory_path() /
                ("fx-platform-home-" + std::to_string(platform::MonotonicNanoseconds()));
        fs::create_directories(home_);
    }
    void TearDown() override {
        if (savedHome_) {
            setenv("HOME", savedHome_->c_str(), 1);
        } else {
            unsetenv("HOME");
        }
        std::error_code ignored;
        fs::remove_all(home_, ignored);
    }

    fs::path home_;
    std::optional<std::string> savedHome_;
};

}  // namespace

TEST_F(LinuxDocumentsFolder, HomeWithoutDocumentsIsHome) {
    setenv("HOME", home_.c_str(), 1);
    EXPECT_EQ(platform::DocumentsFolder().value_or("<none>"), home_.string());
}

TEST_F(LinuxDocumentsFolder, DocumentsInsideHomeWins) {
    fs::create_directory(home_ / "Documents");
    setenv("HOME", (home_.string() + "/").c_str(), 1);
    EXPECT_EQ(platform::DocumentsFolder().value_or("<none>"), (home_ / "Documents").string());
}

TEST_F(LinuxDocumentsFolder, NoHomeNoFolder) {
    unsetenv("HOME");
    EXPECT_FALSE(platform::DocumentsFolder().has_value());
    setenv("HOME", "", 1);
    EXPECT_FALSE(platform::DocumentsFolder().has_value());
}
