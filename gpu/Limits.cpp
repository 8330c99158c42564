#include "gpu/Limits.h"

#include <GL/glew.h>

#include <list>

#include "platform/Platform.h"

namespace gpu {

namespace {

struct Known {
    void* context;
    Limits limits;
    bool driverCompilesInParallel;
    bool threadsAsked;
};

// Hands the compiles to as many threads as the driver sees fit, once per
// context and only when they are used: with them hidden, the driver is
// left exactly as one without the extensions.
void Show(Known& known, bool shown) {
    known.limits.parallelCompile = known.driverCompilesInParallel && shown;
    if (!known.limits.parallelCompile || known.threadsAsked) return;
    known.threadsAsked = true;
    constexpr GLuint kDriverChooses = 0xFFFFFFFFu;
    if (GLEW_KHR_parallel_shader_compile && glMaxShaderCompilerThreadsKHR)
        glMaxShaderCompilerThreadsKHR(kDriverChooses);
    else
        glMaxShaderCompilerThreadsARB(kDriverChooses);
}

// Render thread only, like every GL call of the plug-in; a handful of
// contexts at most over a process's life.
Known& CurrentKnown() {
    static std::list<Known> known;
    void* context = platform::CurrentGLContext();
    for (Known& entry : known)
        if (entry.context == context) return entry;
    Limits limits;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &limits.maxTextureSize);
    GLint viewport[2] = {0, 0};
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, viewport);
    limits.maxViewportWidth = viewport[0];
    limits.maxViewportHeight = viewport[1];
    const bool parallel =
        (GLEW_KHR_parallel_shader_compile && glMaxShaderCompilerThreadsKHR) ||
        (GLEW_ARB_parallel_shader_compile && glMaxShaderCompilerThreadsARB);
    known.push_back({context, limits, parallel, false});
    Show(known.back(), !platform::GetEnv("FX_SERIAL_COMPILE"));
    return known.back();
}

}  // namespace

const Limits& CurrentLimits() { return CurrentKnown().limits; }

void HideParallelCompile(bool hidden) { Show(CurrentKnown(), !hidden); }

}  // namespace gpu
