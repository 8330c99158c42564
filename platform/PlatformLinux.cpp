#include "platform/Platform.h"

#include <EGL/egl.h>
#include <GL/glx.h>

#include <cstdlib>
#include <ctime>

namespace platform {

int64_t WallClockNanoseconds() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

int64_t MonotonicNanoseconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

std::optional<std::string> GetEnv(const char* name) {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
}

void DebuggerOutput(const std::string&) {
    // Linux has no debugger channel. Everything sent here is also written to
    // the standard output by the caller, so nothing is lost.
}

void* CurrentGLContext() {
    // Hosts on Linux make their context current through EGL or GLX; either
    // handle identifies the context uniquely within the process.
    if (EGLContext egl = eglGetCurrentContext(); egl != EGL_NO_CONTEXT) return egl;
    return reinterpret_cast<void*>(glXGetCurrentContext());
}

}  // namespace platform
