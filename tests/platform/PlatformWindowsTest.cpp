// Windows paths as the shell hands them out: a drive or a share, never a
// relative path, whatever the user's folders are called.
#include <gtest/gtest.h>

#include <string>

#include "platform/Platform.h"

TEST(WindowsDocumentsFolder, IsAnAbsoluteWindowsPath) {
    const std::string documents = platform::DocumentsFolder().value_or("");
    ASSERT_GE(documents.size(), 3u);
    const bool drive = documents[1] == ':' && documents[2] == '\\';
    const bool share = documents.rfind("\\\\", 0) == 0;
    EXPECT_TRUE(drive || share) << documents;
}

TEST(WindowsPaths, SeparatorIsBackslash) {
    EXPECT_STREQ(platform::PathSeparator(), "\\");
}
