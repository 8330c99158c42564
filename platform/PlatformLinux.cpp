#include "platform/Platform.h"

#include <EGL/egl.h>
#include <GL/glx.h>
#include <sys/stat.h>

#include <cstdio>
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

const char* PathSeparator() {
    return "/";
}

std::optional<std::string> DocumentsFolder() {
    // Not cached: HOME is the whole answer and costs nothing to read.
    const char* home = std::getenv("HOME");
    if (!home || !*home) return std::nullopt;
    std::string folder(home);
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    const std::string documents = folder + (folder == "/" ? "" : "/") + "Documents";
    struct stat info {};
    if (stat(documents.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return documents;
    return folder;
}

bool PathExists(const std::string& path) {
    struct stat info {};
    return !path.empty() && stat(path.c_str(), &info) == 0;
}

bool AppendToFile(const std::string& path, const std::string& text) {
    if (path.empty()) return false;
    std::FILE* file = std::fopen(path.c_str(), "ab");
    if (!file) return false;
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    return std::fclose(file) == 0 && written;
}

std::string LocalTimeText(const char* format) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (!localtime_r(&now, &local)) return std::string();
    char buffer[64];
    const size_t length = std::strftime(buffer, sizeof buffer, format, &local);
    return std::string(buffer, length);
}

}  // namespace platform
