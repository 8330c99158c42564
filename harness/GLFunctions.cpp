#include "harness/GLFunctions.h"

#include <GL/glew.h>

#include <mutex>

namespace harness {

namespace {
// glewInit()'s code when the GLEW build targets GLX but the context came from
// EGL: it has loaded every core entry point before it gives up on the GLX
// extension string, so the context is fully usable.
constexpr GLenum kGlewNoGlxDisplay = 4;
}  // namespace

std::string LoadGLFunctionsOnce() {
    static std::once_flag once;
    static std::string result;
    std::call_once(once, [] {
        // Core profiles have no GL_EXTENSIONS string; without this GLEW
        // skips entry points a core context does have.
        glewExperimental = GL_TRUE;
        const GLenum status = glewInit();
        // GLEW's probing may leave GL errors behind; the first caller to
        // check glGetError() must only see its own.
        while (glGetError() != GL_NO_ERROR) {
        }
        if (status == GLEW_OK) return;
        if (status == kGlewNoGlxDisplay && GLEW_VERSION_4_1) return;
        if (status == kGlewNoGlxDisplay) {
            result = "GLEW loaded no OpenGL 4.1 entry points (is the context current and 4.1 or newer?)";
            return;
        }
        result = std::string("GLEW could not load the OpenGL entry points: ") +
                 reinterpret_cast<const char*>(glewGetErrorString(status)) + " (code " +
                 std::to_string(status) + ")";
    });
    return result;
}

std::string GLString(unsigned int name) {
    const GLubyte* text = glGetString(name);
    return text ? std::string(reinterpret_cast<const char*>(text)) : std::string();
}

}  // namespace harness
