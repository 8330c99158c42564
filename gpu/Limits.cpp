#include "gpu/Limits.h"

#include <GL/glew.h>

#include <utility>
#include <vector>

#include "platform/Platform.h"

namespace gpu {

const Limits& CurrentLimits() {
    // Render thread only, like every GL call of the plug-in; a handful of
    // contexts at most over a process's life.
    static std::vector<std::pair<void*, Limits>> known;
    void* context = platform::CurrentGLContext();
    for (const auto& entry : known)
        if (entry.first == context) return entry.second;
    Limits limits;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &limits.maxTextureSize);
    GLint viewport[2] = {0, 0};
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, viewport);
    limits.maxViewportWidth = viewport[0];
    limits.maxViewportHeight = viewport[1];
    if (!platform::GetEnv("FX_SERIAL_COMPILE")) {
        // As many compile threads as the driver sees fit: the initialisation
        // starts every program before it reads any status.
        constexpr GLuint kDriverChooses = 0xFFFFFFFFu;
        if (GLEW_KHR_parallel_shader_compile && glMaxShaderCompilerThreadsKHR) {
            glMaxShaderCompilerThreadsKHR(kDriverChooses);
            limits.parallelCompile = true;
        } else if (GLEW_ARB_parallel_shader_compile && glMaxShaderCompilerThreadsARB) {
            glMaxShaderCompilerThreadsARB(kDriverChooses);
            limits.parallelCompile = true;
        }
    }
    known.emplace_back(context, limits);
    return known.back().second;
}

}  // namespace gpu
