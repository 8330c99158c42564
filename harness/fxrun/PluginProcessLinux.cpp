/*
 * Runs this program again as a child that shares memory and a socket with it, and tells how the
 * child ended. The parent makes a SharedMemory, then a PluginProcess, which passes both on at
 * fixed descriptors and the size in an environment variable; ParentLink::Open collects them in the
 * child. ReportCrashes lets a dying child leave its signal and last call in atomics for the
 * parent. StandardOutputCapture stands apart from these and splits standard output into lines on
 * its own thread.
 */
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "harness/fxrun/Command.h"
#include "harness/fxrun/PluginProcess.h"

extern char** environ;

namespace fxrun {

namespace {

// The child finds its pipe and memory at these descriptors, and their
// size in this variable.
constexpr int kChildPipe = 3;
constexpr int kChildMemory = 4;
constexpr const char* kLinkVariable = "FXRUN_PLUGIN_PROCESS";

// The default reads errno at the call. Where something like close() comes in between, the caller
// has to save errno and pass it.
CommandError SystemError(const std::string& what, int error = errno) {
    return CommandError(kExitFailure, what + ": " + strerror(error));
}

bool WriteAll(int fd, const void* data, size_t size) {
    const char* at = static_cast<const char*>(data);
    // send may take only part of the bytes, so the loop goes on from where it stopped until all
    // are gone.
    while (size > 0) {
        // MSG_NOSIGNAL: a child that has gone is an answer, not a SIGPIPE.
        const ssize_t n = send(fd, at, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        at += n;
        size -= size_t(n);
    }
    return true;
}

long ReadSome(int fd, void* data, size_t size, double seconds) {
    pollfd p{fd, POLLIN, 0};
    // Rounded up so that a short wait stays a wait: 0.0004 s becomes 1 ms, where cutting off would
    // give 0 and return at once. Any negative time becomes -1, which poll takes as no limit.
    const int timeout = seconds < 0 ? -1 : int(std::ceil(seconds * 1000.0));
    int ready;
    while ((ready = poll(&p, 1, timeout)) < 0 && errno == EINTR) {
    }
    if (ready == 0) return 0;
    ssize_t n;
    while ((n = recv(fd, data, size, 0)) < 0 && errno == EINTR) {
    }
    // recv answers 0 when the other end has closed. That becomes -1, because 0 already means that
    // nothing came in time.
    return n > 0 ? long(n) : -1;
}

ProcessEnd EndOf(int status) {
    if (WIFSIGNALED(status)) return {true, WTERMSIG(status)};
    return {false, WEXITSTATUS(status)};
}

// Written by the crash handler, which may read nothing else.
std::atomic<uint32_t>* crashSignalSlot = nullptr;
std::atomic<uint32_t>* crashCallSlot = nullptr;
uint32_t (*crashLastCall)() = nullptr;
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS, SIGTRAP};
// Indexed by signal number, hence one place for each possible signal.
struct sigaction previousActions[NSIG];

void OnCrash(int signal) {
    // The call is stored before the signal, so a parent that sees a signal number finds the call
    // already there. This runs inside a signal handler, so lastCall() must not lock or allocate.
    if (crashCallSlot && crashLastCall) crashCallSlot->store(crashLastCall());
    if (crashSignalSlot) crashSignalSlot->store(uint32_t(signal));
    // The signal goes on to whoever handled it before: the default action
    // (a core, the exit status the parent reads) or a sanitizer.
    sigaction(signal, &previousActions[signal], nullptr);
    // The signal is blocked while its own handler runs, so it stays pending and reaches the
    // restored action when this function returns.
    raise(signal);
}

void OnSanitizerDeath() {
    uint32_t none = 0;
    // Stores only over 0, so a signal noted earlier is kept and its call is not replaced.
    if (crashSignalSlot && crashSignalSlot->compare_exchange_strong(none, kSanitizerEnded) &&
        crashCallSlot && crashLastCall) {
        crashCallSlot->store(crashLastCall());
    }
}

}  // namespace

// Present only in sanitizer builds.
extern "C" void __sanitizer_set_death_callback(void (*callback)(void)) __attribute__((weak));

std::string SignalName(int signal) {
    // The abbreviation comes without its prefix ("SEGV") and is null for signals that have none,
    // such as the real-time ones.
    if (const char* abbreviation = sigabbrev_np(signal)) return std::string("SIG") + abbreviation;
    return "signal " + std::to_string(signal);
}

std::string DescribeEnd(const ProcessEnd& end) {
    if (!end.signalled) return "exit code " + std::to_string(end.number);
    return SignalName(end.number) + " (" + strsignal(end.number) + ")";
}

// --- SharedMemory ------------------------------------------------------------

SharedMemory::SharedMemory(size_t bytes) : size_(bytes) {
    const int fd = memfd_create("fxrun-preview-frames", MFD_CLOEXEC);
    if (fd < 0) throw SystemError("cannot make shared memory for the frames");
    // A new memfd is empty; this gives it its size, filled with zeros. Touching the mapping
    // without it would raise SIGBUS.
    if (ftruncate(fd, off_t(bytes)) != 0) {
        // close() may change errno, so it is saved first. The destructor does not run when a
        // constructor throws, which is why the descriptor is closed by hand.
        const int error = errno;
        close(fd);
        throw SystemError("cannot make " + std::to_string(bytes) + " bytes of shared memory", error);
    }
    data_ = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (data_ == MAP_FAILED) {
        const int error = errno;
        close(fd);
        data_ = nullptr;
        throw SystemError("cannot map shared memory for the frames", error);
    }
    handle_ = fd;
}

SharedMemory::~SharedMemory() {
    if (data_) munmap(data_, size_);
    // The child's copy has handle_ -1 and only unmaps.
    if (handle_ >= 0) close(int(handle_));
}

// --- PluginProcess -----------------------------------------------------------

PluginProcess::PluginProcess(const std::vector<std::string>& arguments, const SharedMemory& memory) {
    std::error_code error;
    const std::string self = std::filesystem::read_symlink("/proc/self/exe", error).string();
    if (error) throw CommandError(kExitFailure, "cannot find fxrun's own program to start");
    int ends[2];
    // Both ends close on exec. A child that kept the parent's end open would never see the pipe
    // close.
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        throw SystemError("cannot make a pipe to the plug-in process");
    }
    std::vector<std::string> argv = {self};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> argvPointers;
    // Pointers are taken only once the vector is complete, since growing it could move the
    // strings. The same holds for the environment below.
    for (std::string& a : argv) argvPointers.push_back(a.data());
    argvPointers.push_back(nullptr);
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) {
        if (std::strncmp(*e, kLinkVariable, std::strlen(kLinkVariable)) != 0) environment.push_back(*e);
    }
    environment.push_back(std::string(kLinkVariable) + "=" + std::to_string(memory.Size()));
    std::vector<char*> environmentPointers;
    for (std::string& e : environment) environmentPointers.push_back(e.data());
    environmentPointers.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    // dup2 clears close-on-exec on the child's copies only.
    posix_spawn_file_actions_adddup2(&actions, ends[1], kChildPipe);
    posix_spawn_file_actions_adddup2(&actions, int(memory.handle_), kChildMemory);
    // A process group of its own: Ctrl-C at the terminal reaches only the
    // window, which ends the plug-in process its own way. Signals start at
    // their defaults, whatever this process ignores or blocks.
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes,
                             POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
    pid_t pid = -1;
    // posix_spawn returns its error and need not set errno, so the result is what the message
    // gets.
    const int failed = posix_spawn(&pid, self.c_str(), &actions, &attributes, argvPointers.data(),
                                   environmentPointers.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // The parent must drop the child's end, or Read would never report that the child has gone.
    close(ends[1]);
    if (failed != 0) {
        close(ends[0]);
        throw SystemError("cannot start the plug-in process", failed);
    }
    process_ = pid;
    pipe_ = ends[0];
}

PluginProcess::~PluginProcess() {
    if (!end_) Kill();
    if (pipe_ >= 0) close(int(pipe_));
}

bool PluginProcess::Write(const void* data, size_t size) {
    return WriteAll(int(pipe_), data, size);
}

long PluginProcess::Read(void* data, size_t size, double seconds) {
    return ReadSome(int(pipe_), data, size, seconds);
}

std::optional<ProcessEnd> PluginProcess::Ended() {
    // A child can be reaped only once, and its number may then go to another process, so the first
    // answer is kept.
    if (end_) return end_;
    int status = 0;
    pid_t reaped;
    while ((reaped = waitpid(pid_t(process_), &status, WNOHANG)) < 0 && errno == EINTR) {
    }
    if (reaped == pid_t(process_)) end_ = EndOf(status);
    return end_;
}

ProcessEnd PluginProcess::Kill() {
    // A child that ended by itself keeps its true end and gets no signal. Otherwise the wait below
    // blocks until SIGKILL has taken effect.
    if (Ended()) return *end_;
    kill(pid_t(process_), SIGKILL);
    int status = 0;
    while (waitpid(pid_t(process_), &status, 0) < 0 && errno == EINTR) {
    }
    end_ = EndOf(status);
    return *end_;
}

// --- ParentLink --------------------------------------------------------------

std::unique_ptr<ParentLink> ParentLink::Open() {
    const char* size = std::getenv(kLinkVariable);
    // The variable is what marks a plug-in process; a normal start leaves here with null.
    if (!size) return nullptr;
    const size_t bytes = std::strtoull(size, nullptr, 10);
    // Removed so that a program started from here does not take itself for a plug-in process.
    unsetenv(kLinkVariable);
    // Ends with the window, even one killed outright; and when the window
    // went before this line, at once. (Strictly: with the thread that
    // started it, which in the window lives as long as the preview.)
    const pid_t parent = getppid();
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The death signal is not sent for a parent that went before prctl. A changed parent number
    // shows that it went in between, and number 1 that it had gone even earlier.
    if (getppid() != parent || parent == 1) std::_Exit(kExitFailure);
    // The copy made at the start stays open across exec; this keeps the pipe out of programs the
    // plug-in starts.
    fcntl(kChildPipe, F_SETFD, FD_CLOEXEC);
    void* data = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, kChildMemory, 0);
    if (data == MAP_FAILED) throw SystemError("cannot map the preview's shared memory");
    // The mapping outlives its descriptor, so the SharedMemory below is given -1 and has nothing
    // to close.
    close(kChildMemory);
    std::unique_ptr<ParentLink> link(new ParentLink);
    link->pipe_ = kChildPipe;
    link->memory_.reset(new SharedMemory(data, bytes, -1));
    return link;
}

ParentLink::~ParentLink() {
    if (pipe_ >= 0) close(int(pipe_));
}

bool ParentLink::Write(const void* data, size_t size) {
    return WriteAll(int(pipe_), data, size);
}

long ParentLink::Read(void* data, size_t size, double seconds) {
    return ReadSome(int(pipe_), data, size, seconds);
}

void ReportCrashes(std::atomic<uint32_t>* signalSlot, std::atomic<uint32_t>* callSlot,
                   uint32_t (*lastCall)()) {
    crashSignalSlot = signalSlot;
    crashCallSlot = callSlot;
    crashLastCall = lastCall;
    // The weak symbol has a null address when no sanitizer is linked in.
    if (__sanitizer_set_death_callback) __sanitizer_set_death_callback(&OnSanitizerDeath);
    for (const int signal : kCrashSignals) {
        struct sigaction action {};
        action.sa_handler = &OnCrash;
        sigemptyset(&action.sa_mask);
        // To be called once per process: a second call would save OnCrash as its own predecessor,
        // and a crash would then raise the signal without end.
        sigaction(signal, &action, &previousActions[signal]);
    }
}

// --- StandardOutputCapture -------------------------------------------------------

StandardOutputCapture::StandardOutputCapture(std::function<void(const std::string&)> onLine)
    : onLine_(std::move(onLine)) {
    int ends[2];
    // Text buffered so far belongs to the old output and has to leave before the switch.
    std::fflush(stdout);
    // Failure here is silent: output goes on as before, original_ stays -1 and the destructor does
    // nothing.
    if (pipe2(ends, O_CLOEXEC) != 0) return;
    const int original = dup(STDOUT_FILENO);
    if (original < 0 || dup2(ends[1], STDOUT_FILENO) < 0) {
        close(ends[0]);
        close(ends[1]);
        if (original >= 0) close(original);
        return;
    }
    // Set before the thread starts, because the thread writes to it.
    original_ = original;
    close(ends[1]);
    reader_ = std::thread([this, from = ends[0]] { Read(from); });
}

StandardOutputCapture::~StandardOutputCapture() {
    if (original_ < 0) return;
    std::fflush(stdout);
    dup2(int(original_), STDOUT_FILENO);  // the pipe's last write end closes: the reader ends
    // The reader still passes bytes on to original_, so it has to finish before that is closed.
    reader_.join();
    close(int(original_));
}

void StandardOutputCapture::Read(intptr_t from) {
    std::string line;
    char buffer[4096];
    ssize_t n;
    while ((n = read(int(from), buffer, sizeof buffer)) > 0) {
        [[maybe_unused]] ssize_t written = write(int(original_), buffer, size_t(n));
        line.append(buffer, size_t(n));
        // Pieces are joined across reads: "ab\ncd" and then "e\n" give the lines "ab" and "cde".
        // onLine_ runs on the reader thread and must not print to standard output, which would
        // come back here as new lines.
        for (size_t end; (end = line.find('\n')) != std::string::npos; line.erase(0, end + 1)) {
            onLine_(line.substr(0, end));
        }
    }
    // A last line without a newline is handed over when the pipe closes.
    if (!line.empty()) onLine_(line);
    close(int(from));
}

}  // namespace fxrun
