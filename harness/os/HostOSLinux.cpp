/*
 * Answers the host tools' questions about processes, files and the environment with direct POSIX
 * calls and /proc, keeping no state of its own between calls.
 */
#include "harness/os/HostOS.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

namespace hostos {

std::string ExecutablePath() {
    char path[PATH_MAX];
    // readlink writes no terminator, so the string is built from the returned length; 0 and -1
    // both give an empty path.
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, size_t(n)) : std::string();
}

bool IsTerminal(std::FILE* stream) {
    return isatty(fileno(stream)) != 0;
}

long ProcessId() {
    return static_cast<long>(getpid());
}

std::optional<std::string> FindProgram(const std::string& name) {
    // A name with a slash is already a path: it is tested as it stands, without a search of PATH.
    if (name.find('/') != std::string::npos) {
        if (access(name.c_str(), X_OK) == 0) return name;
        return std::nullopt;
    }
    const char* path = std::getenv("PATH");
    std::istringstream folders(path ? path : "");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        // An empty entry, as in "/usr/bin::/bin", is skipped, not taken as the current folder.
        if (folder.empty()) continue;
        const std::string candidate = folder + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::nullopt;
}

std::string PluginFileName(const std::string& name) {
    return name + ".so";
}

bool MoveNoReplace(const std::string& from, const std::string& to) {
    // link() refuses an existing target atomically; rename() would replace it.
    if (link(from.c_str(), to.c_str()) != 0) return false;
    // Until here the file has both names; dropping the old one completes the move.
    unlink(from.c_str());
    return true;
}

void SetEnv(const char* name, const std::string& value) {
    setenv(name, value.c_str(), 1);
}

bool LoadsWindowsPlugins() {
    return false;
}

const char* PathSeparators() {
    return "/";
}

bool MakeFolder(const std::string& path) {
    return mkdir(path.c_str(), 0777) == 0;
}

bool RemoveEmptyFolder(const std::string& path) {
    return rmdir(path.c_str()) == 0;
}

std::string MakeTemporaryFolder(const std::string& prefix) {
    const char* tmp = std::getenv("TMPDIR");
    // mkdtemp replaces the six X's in place, so `pattern` then holds the new folder's name. An
    // empty TMPDIR counts as unset.
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + prefix + "XXXXXX";
    return mkdtemp(pattern.data()) ? pattern : std::string();
}

std::string NoDisplayReason() {
    const char* display = std::getenv("DISPLAY");
    return display && *display ? std::string() : "DISPLAY is not set";
}

}  // namespace hostos
