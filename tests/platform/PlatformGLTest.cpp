// The handle the plug-in keys its shared GL objects by must name the
// context a host made current, and nothing once none is current.
#include <gtest/gtest.h>

#include "harness/GLContext.h"
#include "platform/Platform.h"

TEST(PlatformGL, CurrentContextIsTheHostsContext) {
    // Kept, so the driver stays loaded and the leak checker can name what
    // it keeps for the process.
    harness::GLContext* first = &harness::GLContext::KeepUntilExit(harness::GLContext::Create());
    harness::GLContext* second = &harness::GLContext::KeepUntilExit(harness::GLContext::Create());
    ASSERT_NE(first->NativeHandle(), second->NativeHandle());
    second->MakeCurrent();
    EXPECT_EQ(platform::CurrentGLContext(), second->NativeHandle());
    first->MakeCurrent();
    EXPECT_EQ(platform::CurrentGLContext(), first->NativeHandle());
    harness::GLContext::FinishKeptContexts();
    harness::GLContext::ReleaseCurrent();
    EXPECT_EQ(platform::CurrentGLContext(), nullptr);
}
