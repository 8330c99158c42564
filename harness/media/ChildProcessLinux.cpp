/*
 * Starts a child with posix_spawnp, moves bytes through its one pipe and collects its exit status.
 * The constructor sets up the three standard streams and keeps our pipe end and the error file;
 * Read and Write use the pipe until Wait or Kill closes it. A negative status_ means the child has
 * not been reaped, and this decides whether Wait, Kill and the destructor still have work to do.
 * ErrorText reads the error file and works before and after the child's end.
 */
#include "harness/media/ChildProcess.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

#include "harness/media/MediaError.h"

extern char** environ;

namespace media {

namespace {

constexpr off_t kErrorTextLimit = 4096;

// The error number is passed in because posix_spawnp returns its error instead of setting errno,
// and a close() before the message is built could change errno.
std::string SystemError(const std::string& what, int error) {
    return what + ": " + strerror(error);
}

// Removes itself once the child holds its own copy: nothing is left on
// disk even when we are killed.
int OpenErrorFile() {
    const char* directory = getenv("TMPDIR");
    std::string pattern = std::string(directory && *directory ? directory : "/tmp") +
                          "/fxrun-stderr-XXXXXX";
    // mkostemp writes the chosen name over the X's, so the string must be writable, and unlink
    // then uses the real name.
    const int fd = mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) throw Error(SystemError("cannot make a temporary file in " + pattern, errno));
    unlink(pattern.c_str());
    return fd;
}

// Frees both spawn objects on every way out of the constructor, the throwing ones included.
struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
};

}  // namespace

// When a constructor throws, the destructor does not run, so each failure below closes by hand
// what was opened before it.
ChildProcess::ChildProcess(const std::vector<std::string>& argv, PipeTo pipeTo) {
    if (argv.empty()) throw Error("no program to start");
    const int errorFile = OpenErrorFile();
    errorFile_ = errorFile;

    int ends[2] = {-1, -1};
    // Close-on-exec keeps both ends out of any other child. The copies that dup2 makes in our
    // child lose the flag, so only its standard streams survive the exec. Without a pipe both ends
    // stay -1, and Read and Write return at once.
    if (pipeTo != PipeTo::kNothing && pipe2(ends, O_CLOEXEC) != 0) {
        const int error = errno;
        close(errorFile);
        throw Error(SystemError("cannot make a pipe", error));
    }
    // ends[0] is the read end, ends[1] the write end.
    const int childEnd = pipeTo == PipeTo::kStandardInput ? ends[0] : ends[1];
    const int ourEnd = pipeTo == PipeTo::kStandardInput ? ends[1] : ends[0];

    SpawnSetup setup;
    if (pipeTo == PipeTo::kStandardInput) {
        posix_spawn_file_actions_adddup2(&setup.actions, childEnd, STDIN_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    }
    if (pipeTo == PipeTo::kStandardOutput) {
        posix_spawn_file_actions_adddup2(&setup.actions, childEnd, STDOUT_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&setup.actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    }
    posix_spawn_file_actions_adddup2(&setup.actions, errorFile, STDERR_FILENO);

    // Ignored or blocked signals survive exec; the child gets the defaults.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&setup.attributes, &defaults);
    posix_spawnattr_setsigmask(&setup.attributes, &none);
    // Group 0 means a new group whose number is the child's own process number.
    posix_spawnattr_setpgroup(&setup.attributes, 0);
    posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK |
                                                    POSIX_SPAWN_SETPGROUP);

    std::vector<char*> args;
    // The cast only satisfies the char* signature; the strings are not modified, and argv outlives
    // the call.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    pid_t pid = -1;
    const int result =
        posix_spawnp(&pid, args[0], &setup.actions, &setup.attributes, args.data(), environ);
    pid_ = pid;
    // Our copy of the child's end has to go: while we held the write end of its output, Read would
    // never see the end of the stream.
    if (childEnd >= 0) close(childEnd);
    if (result != 0) {
        pid_ = -1;
        if (ourEnd >= 0) close(ourEnd);
        close(errorFile);
        errorFile_ = -1;
        if (result == ENOENT) {
            throw ToolNotFound(argv[0] + " is not installed (not found on PATH)");
        }
        throw Error(SystemError("cannot start " + argv[0], result));
    }
    pipe_ = ourEnd;
}

ChildProcess::~ChildProcess() {
    if (pid_ > 0 && status_ < 0) Kill();
    ClosePipe();
    if (errorFile_ >= 0) close(int(errorFile_));
}

// write() may take only part of the data, so the loop goes on from where it stopped. On false,
// some of the bytes may already have reached the child.
bool ChildProcess::Write(const void* data, size_t size) {
    if (pipe_ < 0) return false;
    // SIGPIPE is held back on this thread for the write; one raised by a
    // closed pipe is taken off the pending set so it never fires later.
    sigset_t pipeSignal, previous;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    // Blocked for this thread only, since the signal for a broken pipe is sent to the thread that
    // wrote.
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    const char* bytes = static_cast<const char*>(data);
    bool ok = true;
    while (size > 0) {
        const ssize_t n = write(int(pipe_), bytes, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EPIPE) {
                const timespec noWait{0, 0};
                // A zero timeout takes a pending signal without waiting for one. This must happen
                // before the old mask returns, or the signal would be delivered then.
                while (sigtimedwait(&pipeSignal, nullptr, &noWait) == SIGPIPE) {
                }
            }
            ok = false;
            break;
        }
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return ok;
}

size_t ChildProcess::Read(void* data, size_t size) {
    if (pipe_ < 0) return 0;
    char* bytes = static_cast<char*>(data);
    size_t got = 0;
    while (got < size) {
        const ssize_t n = read(int(pipe_), bytes + got, size - got);
        if (n < 0 && errno == EINTR) continue;
        // A read error ends the data just as the end of the stream does; the caller sees only a
        // short count.
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    return got;
}

void ChildProcess::ClosePipe() {
    if (pipe_ >= 0) {
        close(int(pipe_));
        pipe_ = -1;
    }
}

int ChildProcess::Wait() {
    // Closed before waiting: a child that reads its input until the end would otherwise never
    // finish, and we would wait forever.
    ClosePipe();
    // A repeated call returns the stored status; the process number must not be waited for again
    // once it is reaped.
    if (pid_ <= 0 || status_ >= 0) return status_;
    int raw = 0;
    while (waitpid(pid_t(pid_), &raw, 0) < 0) {
        if (errno != EINTR) {
            status_ = 127;
            return status_;
        }
    }
    // An exit with 3 gives 3, death by SIGKILL (9) gives 137.
    status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    return status_;
}

void ChildProcess::Kill() {
    if (pid_ > 0 && status_ < 0) kill(pid_t(pid_), SIGKILL);
    // Reaps the child, so no zombie stays behind.
    Wait();
}

std::string ChildProcess::ErrorText() const {
    if (errorFile_ < 0) return {};
    const off_t end = lseek(int(errorFile_), 0, SEEK_END);
    if (end <= 0) return {};
    // Of 10000 bytes this reads from 5904 on, so the first line returned may be cut. pread leaves
    // the file offset alone, which the child shares through its copied descriptor.
    const off_t from = std::max<off_t>(0, end - kErrorTextLimit);
    std::string text(static_cast<size_t>(end - from), '\0');
    const ssize_t n = pread(int(errorFile_), text.data(), text.size(), from);
    text.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return text;
}

}  // namespace media
