// A program started from an argument vector (posix_spawnp on Linux, never
// through a shell, so file names need no quoting; CreateProcess on Windows,
// the command line quoted as the C runtime parses it), with at most one pipe
// to it: its standard input (we write frames) or its standard output (we
// read frames). Its standard error goes to an unnamed temporary file, so a
// chatty child can never block on a pipe nobody drains, and the text is
// there for the error message afterwards.
//
// The child runs in a process group of its own: a Ctrl-C at the terminal
// reaches only us, and we decide how to stop it and what to clean up.
// ChildProcessLinux.cpp and ChildProcessWindows.cpp implement it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace media {

class ChildProcess {
public:
    enum class PipeTo { kNothing, kStandardInput, kStandardOutput };

    // Throws ToolNotFound when argv[0] is not on PATH (on Windows, nor
    // beside this program), media::Error for any other failure to start.
    ChildProcess(const std::vector<std::string>& argv, PipeTo pipe);
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    // A child still running is killed and reaped: an abandoned ffmpeg must
    // not go on writing a file we are about to remove.
    ~ChildProcess();

    // All bytes to the child's standard input. False when the child has
    // gone away (its end of the pipe is closed); SIGPIPE is ignored for the
    // call, so that is an answer, not a dead process.
    bool Write(const void* data, size_t size);
    // Up to `size` bytes from the child's standard output, waiting until
    // that many arrived or the stream ended; returns how many arrived.
    size_t Read(void* data, size_t size);
    // Everything the child writes to its standard output until it ends.
    std::string ReadAll();

    // Closes our end of the pipe (end of input for the child) and waits.
    // Returns the exit status, or 128 + signal number when it was killed;
    // on Windows the exit code, which for a crash is the exception's code
    // (0xC0000005 for an access violation).
    int Wait();
    // SIGKILL (TerminateProcess), then waits. Harmless when the child has ended.
    void Kill();

    // The last lines the child wrote to its standard error (up to a few
    // kilobytes), and the last non-empty one of them.
    std::string ErrorText() const;
    std::string LastErrorLine() const;

    long Pid() const { return pid_; }

private:
    void ClosePipe();

    long pid_ = -1;
    // File descriptors on Linux, HANDLEs on Windows; -1 for none.
    intptr_t pipe_ = -1;
    intptr_t errorFile_ = -1;
    intptr_t process_ = -1;  // Windows only
    bool ended_ = false;
    int status_ = -1;
};

}  // namespace media
