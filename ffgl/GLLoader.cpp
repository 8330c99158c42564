#include "ffgl/GLLoader.h"

#include <GL/glew.h>

#include <mutex>

namespace ffgl {

bool EnsureGLEntryPoints() {
    static std::once_flag once;
    static bool loaded = false;
    std::call_once(once, [] {
        glewExperimental = GL_TRUE;
        const GLenum result = glewInit();
        // A GLEW built for GLX reports "no GLX display" on an EGL context,
        // after it has already loaded every core entry point; those work.
        constexpr GLenum kNoGlxDisplay = 4;
        loaded = result == GLEW_OK || (result == kNoGlxDisplay && GLEW_VERSION_4_1);
    });
    return loaded;
}

}  // namespace ffgl
