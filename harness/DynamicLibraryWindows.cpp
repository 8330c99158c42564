// LoadLibrary on a UTF-16 path. Windows keeps each DLL's imports to itself,
// so the RTLD_LOCAL promise of the header holds by construction.
#include "harness/DynamicLibrary.h"

#include "platform/WindowsApi.h"
#include "platform/WindowsText.h"

namespace harness {

std::unique_ptr<DynamicLibrary> DynamicLibrary::Open(const std::string& path, std::string* error) {
    const std::wstring widePath = platform::Utf8ToWide(path);
    if (widePath.empty()) {
        if (error) *error = platform::SystemErrorText(ERROR_INVALID_NAME);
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
        if (error) *error = platform::SystemErrorText(loadError);
        return nullptr;
    }
    return std::unique_ptr<DynamicLibrary>(new DynamicLibrary(module, path));
}

DynamicLibrary::~DynamicLibrary() {
    FreeLibrary(static_cast<HMODULE>(handle_));
}

bool DynamicLibrary::IsLoaded(const std::string& path) {
    const std::wstring widePath = platform::Utf8ToWide(path);
    return !widePath.empty() && GetModuleHandleW(widePath.c_str()) != nullptr;
}

void* DynamicLibrary::Symbol(const char* name) const {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
}

}  // namespace harness
