/*
 * Serves the host tools through Win32 calls and the wide functions of the C runtime. Paths and
 * names come in as UTF-8, are widened for the system call and converted back where one is
 * returned. Moving a file and making a folder translate GetLastError into errno. FindProgram reads
 * PATH from the environment that SetEnv changes, so a PATH set earlier counts in later lookups.
 */
#include "harness/os/HostOS.h"

#include <errno.h>
#include <io.h>

#include <cstdlib>
#include <sstream>

#include "platform/WindowsApi.h"
#include "platform/WindowsText.h"

namespace hostos {

namespace {

bool IsFile(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    // A folder that bears a program's name does not count, so a lookup passes over it.
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::wstring Folder(const std::wstring& path) {
    const size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

}  // namespace

std::string ExecutablePath() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
        if (n == 0) return {};
        // A count equal to the buffer's size means the path was cut short, so the buffer doubles,
        // 260 to 520 and so on, until it fits.
        if (n < path.size()) return platform::WideToUtf8(path.data(), n);
        path.resize(path.size() * 2);
    }
}

bool IsTerminal(std::FILE* stream) {
    // A console; a pipe or a file (or Wine's redirected output) is not one.
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    DWORD mode = 0;
    // GetConsoleMode succeeds only on a console handle; the mode itself is not used.
    return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

long ProcessId() {
    return static_cast<long>(GetCurrentProcessId());
}

std::optional<std::string> FindProgram(const std::string& name) {
    std::wstring wide = platform::Utf8ToWide(name);
    const size_t base = wide.find_last_of(L"\\/");
    // The dot is sought from the last separator on, so "C:\tools.d\ffmpeg" still gets ".exe" while
    // "ffmpeg.com" stays as it is.
    if (wide.find(L'.', base == std::wstring::npos ? 0 : base) == std::wstring::npos) wide += L".exe";
    if (base != std::wstring::npos) {
        if (IsFile(wide)) return platform::WideToUtf8(wide.data(), wide.size());
        return std::nullopt;
    }
    std::wstring self(MAX_PATH, L'\0');
    const DWORD n = GetModuleFileNameW(nullptr, self.data(), DWORD(self.size()));
    // This program's own folder heads the list, so a tool beside it wins over one in PATH.
    std::wstring folders = Folder(self.substr(0, n));
    if (const wchar_t* path = _wgetenv(L"PATH")) folders += L";" + std::wstring(path);
    std::wistringstream in(folders);
    std::wstring folder;
    while (std::getline(in, folder, L';')) {
        if (folder.empty()) continue;
        const std::wstring candidate = folder + L"\\" + wide;
        if (IsFile(candidate)) return platform::WideToUtf8(candidate.data(), candidate.size());
    }
    return std::nullopt;
}

std::string PluginFileName(const std::string& name) {
    return name + ".dll";
}

bool MoveNoReplace(const std::string& from, const std::string& to) {
    // Without MOVEFILE_REPLACE_EXISTING the move fails on an existing target.
    if (MoveFileExW(platform::Utf8ToWide(from).c_str(), platform::Utf8ToWide(to).c_str(),
                    MOVEFILE_COPY_ALLOWED)) {
        return true;
    }
    const DWORD error = GetLastError();
    // Win32 reports through GetLastError, so errno is set by hand; codes not listed here become
    // EIO.
    errno = error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS ? EEXIST
            : error == ERROR_ACCESS_DENIED                              ? EACCES
                                                                        : EIO;
    return false;
}

void SetEnv(const char* name, const std::string& value) {
    // An empty value removes the variable here, while setenv on Linux keeps it, set to nothing.
    _wputenv_s(platform::Utf8ToWide(name).c_str(), platform::Utf8ToWide(value).c_str());
}

bool LoadsWindowsPlugins() {
    return true;
}

const char* PathSeparators() {
    return "/\\";
}

bool MakeFolder(const std::string& path) {
    if (CreateDirectoryW(platform::Utf8ToWide(path).c_str(), nullptr)) return true;
    errno = GetLastError() == ERROR_ALREADY_EXISTS ? EEXIST : EACCES;
    return false;
}

bool RemoveEmptyFolder(const std::string& path) {
    return RemoveDirectoryW(platform::Utf8ToWide(path).c_str()) != 0;
}

std::string MakeTemporaryFolder(const std::string& prefix) {
    wchar_t folder[MAX_PATH + 1];
    const DWORD n = GetTempPathW(MAX_PATH + 1, folder);
    // On success `n` leaves out the terminator and the path ends in a backslash, so the prefix can
    // follow directly.
    if (n == 0 || n > MAX_PATH) return {};
    // The process id and a tick count make a name no other process takes;
    // a folder there already (one of ours from before) moves to the next.
    const std::wstring base = std::wstring(folder, n) + platform::Utf8ToWide(prefix) +
                              std::to_wstring(GetCurrentProcessId()) + L"-";
    for (ULONGLONG attempt = GetTickCount64(), last = attempt + 100; attempt < last; ++attempt) {
        const std::wstring path = base + std::to_wstring(attempt);
        if (CreateDirectoryW(path.c_str(), nullptr)) return platform::WideToUtf8(path.data(), path.size());
        // Only a taken name leads to another try, up to 100 numbers in all; any other failure ends
        // the search at once.
        if (GetLastError() != ERROR_ALREADY_EXISTS) return {};
    }
    return {};
}

std::string NoDisplayReason() {
    // A desktop is always there; a service without one fails in GLFW.
    return {};
}

}  // namespace hostos
