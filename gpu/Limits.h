// What the current GL context can make and draw: sizes beyond these are
// refused before they reach the driver, which answers them with an error
// left in the host's queue or, for some sizes, by aborting the process.
#pragma once

namespace gpu {

struct Limits {
    int maxTextureSize = 0;
    int maxViewportWidth = 0;
    int maxViewportHeight = 0;
    // The driver compiles and links on threads of its own
    // (GL_KHR_parallel_shader_compile or GL_ARB_parallel_shader_compile):
    // a compile or link returns at once and only reading its status waits.
    // FX_SERIAL_COMPILE, set when the context is first used, hides the
    // extensions, so every program is made one after another as on a
    // driver without them.
    bool parallelCompile = false;

    bool FitsTexture(long long width, long long height) const {
        return width > 0 && height > 0 && width <= maxTextureSize && height <= maxTextureSize;
    }
    bool FitsViewport(long long width, long long height) const {
        return width > 0 && height > 0 && width <= maxViewportWidth && height <= maxViewportHeight;
    }
};

// The limits of the current context, read from GL once per context.
const Limits& CurrentLimits();

// For tests: hides the current context's compile threads, as FX_SERIAL_COMPILE
// does, or shows them again where the driver has them.
void HideParallelCompile(bool hidden);

}  // namespace gpu
