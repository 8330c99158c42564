#include "platform/Platform.h"

#include <EGL/egl.h>
#include <GL/glx.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>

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

namespace {

std::string WithoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// The documents folder the desktop configured (xdg-user-dirs'
// "user-dirs.dirs": XDG_DOCUMENTS_DIR="$HOME/..." or an absolute path), or
// nothing when it names none. A folder set to the home folder itself means
// "not used" there.
std::optional<std::string> DesktopDocumentsFolder(const std::string& home) {
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    const std::string config = configHome && configHome[0] == '/'
                                   ? std::string(configHome)
                                   : home + "/.config";
    std::ifstream in(config + "/user-dirs.dirs");
    std::string line;
    const std::string key = "XDG_DOCUMENTS_DIR=\"";
    while (std::getline(in, line)) {
        if (line.compare(0, key.size(), key) != 0) continue;
        const size_t close = line.find('"', key.size());
        if (close == std::string::npos) return std::nullopt;
        std::string value = line.substr(key.size(), close - key.size());
        if (value.compare(0, 5, "$HOME") == 0 && (value.size() == 5 || value[5] == '/')) {
            value = home + value.substr(5);
        } else if (value.empty() || value[0] != '/') {
            return std::nullopt;
        }
        value = WithoutTrailingSlashes(value);
        if (value == home) return std::nullopt;
        return value;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> DocumentsFolder() {
    const char* home = std::getenv("HOME");
    if (!home || !*home) return std::nullopt;
    const std::string folder = WithoutTrailingSlashes(home);
    if (auto desktop = DesktopDocumentsFolder(folder)) return desktop;
    return folder + (folder == "/" ? "" : "/") + "Documents";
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
