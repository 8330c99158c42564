/*
 * Runs the Windows validator under Wine and hands back its output, exit code and reports, with the
 * plug-in's Linux path put back in place of the Windows one. ValidateUnderWine takes the prefix
 * lock, starts Xvfb, makes the prefix if there is none, then relays the child's output line by
 * line. The process environment is the shared state: children inherit it, so each variable must be
 * set before the child that needs it starts. ValidateUnderWine does not call WineMissing, so a
 * caller that wants the friendlier message has to ask for it first.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "harness/fxrun/Command.h"
#include "harness/fxrun/Interrupt.h"
#include "harness/fxrun/WineRun.h"
#include "harness/media/ChildProcess.h"
#include "harness/media/MediaError.h"
#include "harness/os/HostOS.h"

namespace fxrun {

namespace {

namespace fs = std::filesystem;

// Wine's drive Z: is the Linux root in every new prefix.
std::string WindowsPath(const std::string& path) {
    // Made absolute first, since a relative path has no meaning behind a drive letter:
    // "fx/../a.dll" in /work becomes /work/a.dll, then Z:\work\a.dll.
    std::string text = fs::absolute(path).lexically_normal().string();
    for (char& c : text) {
        if (c == '/') c = '\\';
    }
    return "Z:" + text;
}

// Replaces every occurrence in place. The search resumes after the inserted text, so a replacement
// that contains what it replaces, such as one backslash becoming two, still ends. The text
// searched for must not be empty.
void Replace(std::string& text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

// Doubles the backslashes as a JSON string holds them: Z:\a.dll stands in the file as Z:\\a.dll,
// and a search for the plain form would miss it.
std::string JsonEscaped(std::string text) {
    Replace(text, "\\", "\\\\");
    return text;
}

// WineMissing and ValidateUnderWine both ask here, so the file that is checked is the file that is
// run.
std::string FxrunExe(const WineRun& run) {
    if (!run.windowsFxrun.empty()) return run.windowsFxrun;
    return (fs::path(hostos::ExecutablePath()).parent_path() / "fxrun.exe").string();
}

// Falls back to wine64 without looking for it; when neither exists, starting it is what fails.
std::string Wine() {
    if (hostos::FindProgram("wine")) return "wine";
    return "wine64";
}

// The prefix fxrun keeps for itself: made once (about 10 s, 700 MB), used
// by one run at a time.
fs::path WineFolder() {
    // A variable that is set but empty counts as unset. With HOME=/home/u and no XDG_CACHE_HOME
    // this gives /home/u/.cache/ghostweave-fxrun/wine; with neither, the folder is under
    // /tmp/.cache.
    const char* cache = std::getenv("XDG_CACHE_HOME");
    const char* home = std::getenv("HOME");
    fs::path base = cache && *cache ? fs::path(cache) : fs::path(home && *home ? home : "/tmp") / ".cache";
    return base / "ghostweave-fxrun" / "wine";
}

// For helpers whose exit status is all that matters: without a pipe their standard output goes to
// /dev/null.
int Run(const std::vector<std::string>& argv) {
    media::ChildProcess child(argv, media::ChildProcess::PipeTo::kNothing);
    return child.Wait();
}

// Holds an exclusive flock for as long as the object lives; closing the descriptor releases it,
// and so does the end of the process, so a crashed run leaves no stale lock behind.
class PrefixLock {
public:
    explicit PrefixLock(const fs::path& file) {
        // O_CLOEXEC matters here: a flock belongs to the open file, so a Wine process that
        // inherited the descriptor would keep the lock after we are gone.
        fd_ = open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd_ < 0) throw CommandError(kExitFailure, "cannot open " + file.string());
        // Tried without waiting first, only so that the user is told why nothing happens before
        // the blocking call.
        if (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            std::fprintf(stderr, "fxrun validate: waiting for another fxrun validate --wine to finish\n");
            flock(fd_, LOCK_EX);
        }
    }
    ~PrefixLock() { close(fd_); }
    PrefixLock(const PrefixLock&) = delete;
    PrefixLock& operator=(const PrefixLock&) = delete;

private:
    int fd_ = -1;
};

// Made beside its final name and moved there once complete, so an
// interrupted start never leaves a half-made prefix to be used later.
void MakePrefix(const fs::path& prefix) {
    // system.reg is the mark of a finished prefix, both here and in the check after wineboot.
    if (fs::exists(prefix / "system.reg")) return;
    const fs::path fresh = prefix.string() + ".new";
    std::error_code error;
    fs::remove_all(fresh, error);
    // A folder without system.reg is unusable, and the rename at the end would fail on a target
    // that is not empty.
    fs::remove_all(prefix, error);
    std::fprintf(stderr, "fxrun validate: making a Wine prefix in %s (once; about ten seconds)\n", prefix.c_str());
    // Points at the temporary folder for wineboot and wineserver; the caller sets WINEPREFIX to
    // the final one afterwards.
    hostos::SetEnv("WINEPREFIX", fresh.string());
    const int made = Run({Wine(), "wineboot", "--init"});
    // Waits until the prefix's wineserver has exited, because it writes the registry files and
    // must not be at work in the folder when it is renamed.
    Run({"wineserver", "-w"});
    if (made != 0 || !fs::exists(fresh / "system.reg")) {
        fs::remove_all(fresh, error);
        throw CommandError(kExitFailure, "Wine could not make its prefix (wineboot --init exited with " +
                                             std::to_string(made) + ")");
    }
    fs::rename(fresh, prefix);
}

// Xvfb writes the display it took to the pipe once it accepts clients.
std::string StartDisplay(std::unique_ptr<media::ChildProcess>& xvfb) {
    // The caller owns the process: the display lasts as long as that pointer, and destroying it
    // kills Xvfb.
    xvfb = std::make_unique<media::ChildProcess>(
        std::vector<std::string>{"Xvfb", "-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                                 "+extension", "GLX"},
        media::ChildProcess::PipeTo::kStandardOutput);
    std::string number;
    char c = 0;
    while (xvfb->Read(&c, 1) == 1 && c != '\n') number += c;
    // If Xvfb exits early, the stream ends and the number stays empty. A reply of "99" and a
    // newline becomes ":99".
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) {
        const std::string why = xvfb->LastErrorLine();
        throw CommandError(kExitFailure, "the virtual display (Xvfb) did not start" + (why.empty() ? "" : ": " + why));
    }
    return ":" + number;
}

std::string WineVersion() {
    try {
        // Only for the banner, so a failure here must not stop the run.
        media::ChildProcess child({Wine(), "--version"}, media::ChildProcess::PipeTo::kStandardOutput);
        std::string text = child.ReadAll();
        child.Wait();
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        return text.empty() ? "Wine" : text;
    } catch (const media::Error&) {
        return "Wine";
    }
}

// The report files name the plug-in by the path it had on Linux.
void RenameInReport(const std::string& file, const std::string& windowsPath, const std::string& linuxPath,
                    bool json) {
    if (file.empty()) return;
    std::ifstream in(file, std::ios::binary);
    // There may be no report, for instance when fxrun.exe ended before writing one; that is not an
    // error here.
    if (!in) return;
    std::stringstream buffer;
    buffer << in.rdbuf();
    // Closed before the same file is opened again and truncated.
    in.close();
    std::string text = buffer.str();
    Replace(text, json ? JsonEscaped(windowsPath) : windowsPath, json ? JsonEscaped(linuxPath) : linuxPath);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
}

}  // namespace

// Stops at the first thing missing, so a user who lacks several learns of them one run at a time.
std::string WineMissing(const WineRun& run) {
    if (!hostos::FindProgram("wine") && !hostos::FindProgram("wine64")) {
        return "Wine is not installed, so the DLL was not run; install it (apt-get install wine64)";
    }
    if (!hostos::FindProgram("Xvfb")) {
        return "Xvfb is not installed, so the DLL was not run: Wine's OpenGL needs a display with GLX "
               "(apt-get install xvfb)";
    }
    const std::string exe = FxrunExe(run);
    if (!fs::is_regular_file(exe)) {
        return "not run: no " + exe + " (fxrun.exe, the Windows build of fxrun, comes in both release "
               "packages; give its path with --wine-fxrun FILE)";
    }
    return {};
}

int ValidateUnderWine(const WineRun& run) {
    const fs::path folder = WineFolder();
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) throw CommandError(kExitFailure, "cannot make " + folder.string() + ": " + error.message());
    const std::string windowsPlugin = WindowsPath(run.plugin);
    const std::string linuxPlugin = fs::absolute(run.plugin).lexically_normal().string();

    // Taken before the prefix is looked at, or two first runs could both try to make it. The lock
    // file lies beside the prefix, not in it, because MakePrefix may delete that folder. Declared
    // before xvfb, it is released after the display is gone.
    PrefixLock lock(folder / "lock");
    std::unique_ptr<media::ChildProcess> xvfb;
    hostos::SetEnv("DISPLAY", StartDisplay(xvfb));
    // Wine reads this when it creates a prefix, so it has to be set before MakePrefix.
    hostos::SetEnv("WINEARCH", "win64");
    hostos::SetEnv("WINEDEBUG", "-all");
    // No .NET or HTML engine installers, no menu entries, and no debugger
    // that would wait on a crash dialog instead of letting the case fail.
    hostos::SetEnv("WINEDLLOVERRIDES", "mscoree,mshtml=;winemenubuilder.exe=d;winedbg.exe=d");
    const fs::path prefix = folder / "prefix";
    MakePrefix(prefix);
    hostos::SetEnv("WINEPREFIX", prefix.string());

    std::printf("Running the Windows validator (fxrun.exe) under %s on a virtual display.\n"
                "This is the DLL's own code on Wine's Windows API, with Mesa's software OpenGL\n"
                "(llvmpipe) behind Wine's opengl32: no Windows GPU driver is involved, so its\n"
                "shader compiler, limits and faults are not tested here.\n\n",
                WineVersion().c_str());
    std::fflush(stdout);

    // Paths inside the options arrive converted; the plug-in and the two report files are
    // converted here.
    std::vector<std::string> argv = {Wine(), FxrunExe(run), "validate", windowsPlugin};
    argv.insert(argv.end(), run.options.begin(), run.options.end());
    if (!run.jsonReport.empty()) argv.insert(argv.end(), {"--report", WindowsPath(run.jsonReport)});
    if (!run.junitReport.empty()) argv.insert(argv.end(), {"--junit", WindowsPath(run.junitReport)});
    int status = 0;
    std::string lastError;
    // Ctrl-C ends Wine's side too: its processes and our display are in
    // process groups of their own, which the terminal's signal never reaches.
    InterruptGuard interruptGuard;
    {
        media::ChildProcess child(argv, media::ChildProcess::PipeTo::kStandardOutput);
        std::atomic<bool> done{false};
        // The relay loop sits blocked in Read, so a second thread polls for the interrupt every
        // 100 ms. It sends the signal itself instead of calling child.Kill(), which would close
        // the pipe under the reader and reap the child.
        std::thread watch([&] {
            while (!done) {
                if (InterruptGuard::Interrupted()) {
                    kill(pid_t(child.Pid()), SIGKILL);
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });
        std::string line;
        char c = 0;
        // One byte at a time because Read waits until the full size has arrived: a larger buffer
        // would hold lines back until it filled.
        while (child.Read(&c, 1) == 1) {
            if (c == '\r') continue;
            line += c;
            if (c != '\n') continue;
            // Done on whole lines, so a path that arrives in pieces is still found.
            Replace(line, windowsPlugin, linuxPlugin);
            std::fputs(line.c_str(), stdout);
            std::fflush(stdout);
            line.clear();
        }
        std::fputs(line.c_str(), stdout);
        done = true;
        // Joined before Wait reaps the child: until then the process number cannot pass to another
        // process that the watcher would kill.
        watch.join();
        status = child.Wait();
        lastError = child.LastErrorLine();
    }
    // Wine's own processes for the prefix go before the display does.
    Run({"wineserver", "-k"});
    Run({"wineserver", "-w"});
    // Checked only after Wine's processes have been stopped, so an interrupted run cleans up like
    // any other.
    if (InterruptGuard::Interrupted()) throw CommandError(kExitFailure, "interrupted");
    RenameInReport(run.jsonReport, windowsPlugin, linuxPlugin, true);
    RenameInReport(run.junitReport, windowsPlugin, linuxPlugin, false);
    // A failed validation is an ordinary result and needs no remark; other codes, such as 139 (128
    // + 11) for a segmentation fault, get one on standard error. The code is returned either way.
    if (status != kExitOk && status != kExitValidationFailed) {
        std::fprintf(stderr, "fxrun validate: fxrun.exe under Wine exited with %d%s%s\n", status,
                     status == 53 ? " (a DLL it needs is missing)" : "",
                     lastError.empty() ? "" : (": " + lastError).c_str());
    }
    return status;
}

}  // namespace fxrun
