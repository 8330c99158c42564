#include "ffgl/GLLoader.h"

#include <GL/glew.h>

#include <mutex>

#include "platform/Platform.h"

namespace ffgl {

bool EnsureGLEntryPoints() {
    static std::mutex mutex;
    static enum { kNotTried, kLoaded, kFailed } state = kNotTried;
    std::lock_guard<std::mutex> lock(mutex);
    if (state != kNotTried) return state == kLoaded;
    // Without a current context nothing can load; a host that asks before
    // its context exists must still get instances once it has one.
    if (!platform::CurrentGLContext()) return false;

    glewExperimental = GL_TRUE;
    const GLenum result = glewInit();
    // A GLEW built for GLX reports "no GLX display" on an EGL context,
    // after it has already loaded every core entry point; those work.
    constexpr GLenum kNoGlxDisplay = 4;
    const bool loaded = result == GLEW_OK || (result == kNoGlxDisplay && GLEW_VERSION_4_1);
    state = loaded ? kLoaded : kFailed;
    return loaded;
}

}  // namespace ffgl
