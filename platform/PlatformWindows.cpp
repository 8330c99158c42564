// Windows: the Win32 API and msvcrt, the C runtime every Windows has. The
// shell is looked up at run time rather than linked, so the DLL's import
// table names only KERNEL32, msvcrt and OPENGL32, and loading the plug-in
// never drags shell32 (and everything it loads) into a host that does not
// use it.
#include "platform/Platform.h"

#include "platform/WindowsApi.h"
#include "platform/WindowsText.h"

#include <shlobj.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <climits>
#include <cstdio>
#include <ctime>

namespace platform {

namespace {

using SHGetFolderPathWFunction = HRESULT(WINAPI*)(HWND, int, HANDLE, DWORD, LPWSTR);

// Looked up once per process; shell32 then stays loaded for the process,
// so the pointer never dangles.
SHGetFolderPathWFunction ShellFolderPathFunction() {
    static const SHGetFolderPathWFunction function = []() -> SHGetFolderPathWFunction {
        HMODULE shell = LoadLibraryA("shell32.dll");
        if (!shell) return nullptr;
        return reinterpret_cast<SHGetFolderPathWFunction>(
            reinterpret_cast<void*>(GetProcAddress(shell, "SHGetFolderPathW")));
    }();
    return function;
}

bool IsSeparator(wchar_t c) {
    return c == L'\\' || c == L'/';
}

}  // namespace

int64_t WallClockNanoseconds() {
    // FILETIME counts 100 ns steps from 1601; shifted to the Unix epoch so
    // both platforms report the same instant with the same number.
    constexpr int64_t kUnixEpochAsFileTime = 116444736000000000LL;
    FILETIME now{};
    GetSystemTimePreciseAsFileTime(&now);
    const int64_t ticks =
        static_cast<int64_t>((static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime);
    return (ticks - kUnixEpochAsFileTime) * 100;
}

int64_t MonotonicNanoseconds() {
    static const int64_t frequency = [] {
        LARGE_INTEGER f{};
        QueryPerformanceFrequency(&f);
        return static_cast<int64_t>(f.QuadPart);
    }();
    LARGE_INTEGER counter{};
    QueryPerformanceCounter(&counter);
    const int64_t c = counter.QuadPart;
    // Split so that counter * 1e9 cannot overflow after a few days of uptime.
    return (c / frequency) * 1000000000LL + (c % frequency) * 1000000000LL / frequency;
}

std::optional<std::string> GetEnv(const char* name) {
    // The process's own (UTF-16) environment block rather than a C runtime's
    // copy of it: msvcrt's copy is taken at its start-up, misses what the
    // host sets later, and loses characters outside the ANSI code page.
    const std::wstring wideName = Utf8ToWide(name ? name : "");
    if (wideName.empty()) return std::nullopt;
    std::wstring value(64, L'\0');
    for (;;) {
        SetLastError(ERROR_SUCCESS);
        const DWORD length = GetEnvironmentVariableW(wideName.c_str(), value.data(),
                                                     static_cast<DWORD>(value.size()));
        if (length == 0) {
            // Zero is both "not set" and "set to the empty string".
            if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
            return std::string();
        }
        if (length < value.size()) return WideToUtf8(value.data(), length);
        value.resize(length);  // too small: `length` counts the terminator
    }
}

void DebuggerOutput(const std::string& text) {
    OutputDebugStringW(Utf8ToWide(text).c_str());
}

void* CurrentGLContext() {
    return reinterpret_cast<void*>(wglGetCurrentContext());
}

const char* PathSeparator() {
    return "\\";
}

std::optional<std::string> DocumentsFolder() {
    const SHGetFolderPathWFunction getFolderPath = ShellFolderPathFunction();
    if (!getFolderPath) return std::nullopt;
    wchar_t path[MAX_PATH] = {};
    if (FAILED(getFolderPath(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, path))) {
        return std::nullopt;
    }
    size_t length = wcsnlen(path, MAX_PATH);
    // A root such as "D:\" keeps its separator; it is part of the name.
    while (length > 3 && IsSeparator(path[length - 1])) --length;
    if (length == 0) return std::nullopt;
    return WideToUtf8(path, length);
}

bool PathExists(const std::string& path) {
    std::wstring wide = Utf8ToWide(path);
    // msvcrt's stat reports a folder named with a trailing separator as
    // missing, except a drive root.
    while (wide.size() > 3 && IsSeparator(wide.back())) wide.pop_back();
    if (wide.empty()) return false;
    struct _stat64 info {};
    return _wstat64(wide.c_str(), &info) == 0;
}

bool AppendToFile(const std::string& path, const std::string& text) {
    const std::wstring wide = Utf8ToWide(path);
    if (wide.empty()) return false;
    std::FILE* file = _wfopen(wide.c_str(), L"ab");
    if (!file) return false;
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    return std::fclose(file) == 0 && written;
}

std::string LocalTimeText(const char* format) {
    __time64_t now = _time64(nullptr);
    // msvcrt keeps the result per thread, so two threads cannot overwrite
    // each other's; copied out before anything else can call it.
    const std::tm* local = _localtime64(&now);
    if (!local) return std::string();
    const std::tm copy = *local;
    char buffer[64];
    const size_t length = std::strftime(buffer, sizeof buffer, format, &copy);
    return std::string(buffer, length);
}

}  // namespace platform
