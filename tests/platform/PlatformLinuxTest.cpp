// Linux's answer for the documents folder: the one the desktop configured
// in xdg-user-dirs' "user-dirs.dirs", else $HOME/Documents, whether or not
// it exists (as on Windows, where the shell names it either way).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/Platform.h"

namespace fs = std::filesystem;

namespace {

// Each test runs against a throwaway home folder: SetUp points HOME at it and clears
// XDG_CONFIG_HOME, the test writes a configuration or changes those variables, then compares what
// platform::DocumentsFolder() answers. The environment belongs to the whole process, so TearDown
// puts back the values SetUp saved before changing them.
class LinuxDocumentsFolder : public testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"HOME", "XDG_CONFIG_HOME"}) {
            const char* value = std::getenv(name);
            // Unset is kept as nullopt, distinct from an empty value, so TearDown can tell which
            // to unset.
            saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        }
        home_ = fs::temp_directory_path() /
                ("fx-platform-home-" + std::to_string(platform::MonotonicNanoseconds()));
        fs::create_directories(home_ / ".config");
        setenv("HOME", home_.c_str(), 1);
        // A value inherited from the session would lead the lookup away from home_/.config.
        unsetenv("XDG_CONFIG_HOME");
    }
    void TearDown() override {
        for (const auto& [name, value] : saved_) {
            if (value) {
                setenv(name.c_str(), value->c_str(), 1);
            } else {
                unsetenv(name.c_str());
            }
        }
        // With an error code, a failed removal does not throw out of TearDown.
        std::error_code ignored;
        fs::remove_all(home_, ignored);
    }
    void WriteUserDirs(const fs::path& configFolder, const std::string& documentsLine) {
        fs::create_directories(configFolder);
        // The temporary stream closes at the end of this statement, so the file is complete before
        // the lookup reads it. $HOME is written literally, for the lookup to expand.
        std::ofstream(configFolder / "user-dirs.dirs")
            << "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
            << documentsLine << "\nXDG_MUSIC_DIR=\"$HOME/Music\"\n";
    }

    fs::path home_;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace

TEST_F(LinuxDocumentsFolder, DesktopConfigurationOrHomeDocuments) {
    struct Case {
        const char* what;
        const char* line;       // the XDG_DOCUMENTS_DIR line; null: no file
        const char* expected;   // relative to HOME, or absolute
    };
    const Case cases[] = {
        {"no configuration", nullptr, "Documents"},
        {"a folder under home", "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"", "Dokumente"},
        {"trailing separators dropped", "XDG_DOCUMENTS_DIR=\"$HOME/Papers//\"", "Papers"},
        {"an absolute folder", "XDG_DOCUMENTS_DIR=\"/srv/docs\"", "/srv/docs"},
        {"home itself means unused", "XDG_DOCUMENTS_DIR=\"$HOME/\"", "Documents"},
        {"a relative value is not a folder", "XDG_DOCUMENTS_DIR=\"docs\"", "Documents"},
        {"an unterminated value", "XDG_DOCUMENTS_DIR=\"$HOME/x", "Documents"},
        {"another variable only", "XDG_DOCUMENTS_DIRS=\"$HOME/no\"", "Documents"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this, a case with a null line would read the previous case's file. Removing a
        // file that is not there is no error.
        fs::remove(home_ / ".config" / "user-dirs.dirs");
        if (c.line) WriteUserDirs(home_ / ".config", c.line);
        // "Papers" becomes home_/Papers, while "/srv/docs" stays as it is.
        const std::string expected =
            c.expected[0] == '/' ? std::string(c.expected) : (home_ / c.expected).string();
        EXPECT_EQ(platform::DocumentsFolder().value_or("<none>"), expected);
    }
}

TEST_F(LinuxDocumentsFolder, ConfigurationFolderFromTheEnvironment) {
    WriteUserDirs(home_ / "elsewhere", "XDG_DOCUMENTS_DIR=\"$HOME/Elsewhere\"");
    // Nothing is written to home_/.config, so ignoring this variable would give home_/Documents
    // and fail.
    setenv("XDG_CONFIG_HOME", (home_ / "elsewhere").c_str(), 1);
    EXPECT_EQ(platform::DocumentsFolder().value_or("<none>"), (home_ / "Elsewhere").string());
}

TEST_F(LinuxDocumentsFolder, HomeWithTrailingSeparator) {
    setenv("HOME", (home_.string() + "/").c_str(), 1);
    // Compared as text, so a doubled separator before Documents would fail.
    EXPECT_EQ(platform::DocumentsFolder().value_or("<none>"), (home_ / "Documents").string());
}

TEST_F(LinuxDocumentsFolder, NoHomeNoFolder) {
    unsetenv("HOME");
    EXPECT_FALSE(platform::DocumentsFolder().has_value());
    // An empty HOME must count as none, not yield "/Documents".
    setenv("HOME", "", 1);
    EXPECT_FALSE(platform::DocumentsFolder().has_value());
}
