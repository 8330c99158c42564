// LoadLibrary on a UTF-16 path. Windows keeps each DLL's imports to itself,
// so the RTLD_LOCAL promise of the header holds by construction.
#include "harness/DynamicLibrary.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <climits>
#include <cstdio>

namespace harness {

namespace {

// Paths arrive as UTF-8; one that is not valid UTF-8 came from a narrow
// Windows API and is in the ANSI code page.
std::wstring WidePath(const std::string& path) {
    if (path.empty() || path.size() > static_cast<size_t>(INT_MAX)) return std::wstring();
    const int size = static_cast<int>(path.size());
    UINT codePage = CP_UTF8;
    DWORD flags = MB_ERR_INVALID_CHARS;
    int length = MultiByteToWideChar(codePage, flags, path.data(), size, nullptr, 0);
    if (length == 0) {
        codePage = CP_ACP;
        flags = 0;
        length = MultiByteToWideChar(codePage, flags, path.data(), size, nullptr, 0);
    }
    std::wstring wide(static_cast<size_t>(length), L'\0');
    if (length > 0) MultiByteToWideChar(codePage, flags, path.data(), size, wide.data(), length);
    return wide;
}

std::string LoaderErrorText(DWORD code) {
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string message;
    if (length > 0) {
        const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr,
                                              0, nullptr, nullptr);
        message.resize(static_cast<size_t>(bytes));
        WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), message.data(), bytes,
                            nullptr, nullptr);
    }
    if (text) LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                                message.back() == ' ' || message.back() == '.')) {
        message.pop_back();
    }
    // The number is what people search for (126: a dependency is missing;
    // 193: wrong architecture).
    char number[32];
    std::snprintf(number, sizeof number, "error %lu", static_cast<unsigned long>(code));
    return message.empty() ? std::string(number) : message + " (" + number + ")";
}

}  // namespace

std::unique_ptr<DynamicLibrary> DynamicLibrary::Open(const std::string& path, std::string* error) {
    const std::wstring widePath = WidePath(path);
    if (widePath.empty()) {
        if (error) *error = LoaderErrorText(ERROR_INVALID_NAME);
        return nullptr;
    }
    // A missing dependency must come back as an error code, not as a
    // message box that waits for a click nobody will make.
    DWORD previousMode = 0;
    const bool modeSet =
        SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &previousMode) != 0;
    // The plug-in's own folder is searched for its dependencies, as hosts
    // that load plug-ins by full path do.
    HMODULE module = LoadLibraryExW(widePath.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    const DWORD loadError = GetLastError();
    if (modeSet) SetThreadErrorMode(previousMode, nullptr);
    if (!module) {
        if (error) *error = LoaderErrorText(loadError);
        return nullptr;
    }
    return std::unique_ptr<DynamicLibrary>(new DynamicLibrary(module, path));
}

DynamicLibrary::~DynamicLibrary() {
    FreeLibrary(static_cast<HMODULE>(handle_));
}

bool DynamicLibrary::IsLoaded(const std::string& path) {
    const std::wstring widePath = WidePath(path);
    return !widePath.empty() && GetModuleHandleW(widePath.c_str()) != nullptr;
}

void* DynamicLibrary::Symbol(const char* name) const {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
}

}  // namespace harness
