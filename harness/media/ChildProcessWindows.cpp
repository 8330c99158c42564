/*
 * Starts a child with CreateProcessW, moves bytes through its one pipe and collects its exit code.
 * The constructor makes inheritable handles for the three standard streams, starts the child under
 * a lock, then keeps the process handle, our pipe end and the error file. Read and Write use the
 * pipe until Wait or Kill closes it. Whether the child is finished is kept in ended_, not read
 * from the status, because exit codes may be negative as an int: 0xC0000005 becomes -1073741819.
 */
#include <algorithm>
#include <mutex>

#include "harness/media/ChildProcess.h"
#include "harness/media/MediaError.h"
#include "harness/os/HostOS.h"
#include "platform/WindowsApi.h"
#include "platform/WindowsText.h"

namespace media {

namespace {

constexpr LONGLONG kErrorTextLimit = 4096;

// Handles a child may inherit exist only while it is being created, so a
// second child started from another thread at the same time (the encoder
// beside the decoder) cannot inherit the first one's pipe and keep it open.
std::mutex creationMutex;

HANDLE AsHandle(intptr_t value) {
    return reinterpret_cast<HANDLE>(value);
}

intptr_t FromHandle(HANDLE handle) {
    return reinterpret_cast<intptr_t>(handle);
}

std::string SystemError(const std::string& what, DWORD error) {
    return what + ": " + platform::SystemErrorText(error);
}

// Handles made with these attributes pass to a child that is created with handle inheritance on.
SECURITY_ATTRIBUTES Inheritable() {
    SECURITY_ATTRIBUTES attributes{};
    attributes.nLength = sizeof attributes;
    attributes.bInheritHandle = TRUE;
    return attributes;
}

// Deleted by the system once the last handle to it is closed: nothing is
// left on disk even when we are killed.
HANDLE OpenErrorFile() {
    wchar_t folder[MAX_PATH + 1];
    wchar_t path[MAX_PATH + 1];
    // With 0 as its number, GetTempFileNameW picks a free name and creates the empty file itself,
    // which is why the file is then opened with CREATE_ALWAYS.
    if (GetTempPathW(MAX_PATH + 1, folder) == 0 || GetTempFileNameW(folder, L"fxr", 0, path) == 0) {
        throw Error(SystemError("cannot name a temporary file", GetLastError()));
    }
    SECURITY_ATTRIBUTES attributes = Inheritable();
    const HANDLE file = CreateFileW(path, GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &attributes,
                                    CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE,
                                    nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        throw Error(SystemError("cannot make a temporary file in " +
                                    platform::WideToUtf8(folder, wcslen(folder)),
                                GetLastError()));
    }
    return file;
}

// STARTF_USESTDHANDLES replaces all three streams, so those without a pipe still need a handle.
// NUL reads as an empty file and swallows what is written.
HANDLE OpenNull(DWORD access) {
    SECURITY_ATTRIBUTES attributes = Inheritable();
    return CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &attributes, OPEN_EXISTING, 0,
                       nullptr);
}

// Resets the variable, so a second call on it does nothing.
void CloseIfOpen(HANDLE& handle) {
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    handle = INVALID_HANDLE_VALUE;
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv, PipeTo pipeTo) {
    if (argv.empty()) throw Error("no program to start");
    const std::optional<std::string> program = hostos::FindProgram(argv[0]);
    if (!program) {
        // Only shapes the message: "ffmpeg" is shown as "ffmpeg.exe", a name with a dot as it is.
        std::string name = argv[0];
        if (name.find('.') == std::string::npos) name += ".exe";
        std::string self = hostos::ExecutablePath();
        // Keeps the file name alone: C:\tools\fxrun.exe becomes fxrun.exe. With no separator, npos
        // + 1 wraps to 0 and the whole text stays.
        self = self.substr(self.find_last_of("\\/") + 1);
        throw ToolNotFound(name + " was not found, neither beside " + self + " nor in a folder on PATH: put " +
                           name + " beside " + self + " or install it");
    }
    // CreateProcessW takes one string, not a vector, so each argument is quoted and appended in
    // order, the resolved program path first.
    std::wstring commandLine;
    platform::AppendQuotedArgument(commandLine, platform::Utf8ToWide(*program));
    for (size_t i = 1; i < argv.size(); ++i) {
        platform::AppendQuotedArgument(commandLine, platform::Utf8ToWide(argv[i]));
    }

    // Held to the end of the constructor, from the first inheritable handle until the last one is
    // closed or has lost its inherit flag.
    std::lock_guard<std::mutex> lock(creationMutex);
    HANDLE errorFile = OpenErrorFile();
    HANDLE ourEnd = INVALID_HANDLE_VALUE;
    HANDLE childEnd = INVALID_HANDLE_VALUE;
    HANDLE childInput = INVALID_HANDLE_VALUE;
    HANDLE childOutput = INVALID_HANDLE_VALUE;
    if (pipeTo != PipeTo::kNothing) {
        SECURITY_ATTRIBUTES attributes = Inheritable();
        HANDLE readEnd = nullptr;
        HANDLE writeEnd = nullptr;
        if (!CreatePipe(&readEnd, &writeEnd, &attributes, 1 << 16)) {
            const DWORD error = GetLastError();
            CloseHandle(errorFile);
            throw Error(SystemError("cannot make a pipe", error));
        }
        ourEnd = pipeTo == PipeTo::kStandardInput ? writeEnd : readEnd;
        childEnd = pipeTo == PipeTo::kStandardInput ? readEnd : writeEnd;
        // Our end must not reach the child: if it held the write end of its own input, it would
        // never see that input end.
        SetHandleInformation(ourEnd, HANDLE_FLAG_INHERIT, 0);
    }
    childInput = pipeTo == PipeTo::kStandardInput ? childEnd : OpenNull(GENERIC_READ);
    childOutput = pipeTo == PipeTo::kStandardOutput ? childEnd : OpenNull(GENERIC_WRITE);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = childInput;
    startup.hStdOutput = childOutput;
    startup.hStdError = errorFile;
    PROCESS_INFORMATION process{};
    // A group of its own: a Ctrl-C in the console reaches only us.
    const BOOL started = CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE,
                                        CREATE_NEW_PROCESS_GROUP, nullptr, nullptr, &startup, &process);
    // Saved at once, because the calls that follow can overwrite the last error.
    const DWORD error = GetLastError();
    // A stream that is the pipe's end is skipped here and closed once, through childEnd.
    if (childInput != childEnd) CloseIfOpen(childInput);
    if (childOutput != childEnd) CloseIfOpen(childOutput);
    // While we held the write end of the child's output, Read would never see the end of the
    // stream.
    CloseIfOpen(childEnd);
    // Ours from here on, and no later child's.
    SetHandleInformation(errorFile, HANDLE_FLAG_INHERIT, 0);
    if (!started) {
        CloseIfOpen(ourEnd);
        CloseHandle(errorFile);
        throw Error(SystemError("cannot start " + *program, error));
    }
    // The thread handle has no use here. The process handle is kept: Wait and Kill need it, and
    // while it is open Windows does not reuse the process number.
    CloseHandle(process.hThread);
    process_ = FromHandle(process.hProcess);
    pid_ = long(process.dwProcessId);
    pipe_ = FromHandle(ourEnd);
    errorFile_ = FromHandle(errorFile);
}

ChildProcess::~ChildProcess() {
    if (process_ != -1 && !ended_) Kill();
    ClosePipe();
    if (errorFile_ != -1) CloseHandle(AsHandle(errorFile_));
    if (process_ != -1) CloseHandle(AsHandle(process_));
}

// On false, part of the data may already have reached the child.
bool ChildProcess::Write(const void* data, size_t size) {
    if (pipe_ == -1) return false;
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        DWORD written = 0;
        // WriteFile counts in 32 bits, so larger sizes go in pieces of at most 1 GiB: 2.5 GiB
        // takes at least three calls.
        const DWORD chunk = DWORD(std::min<size_t>(size, 1u << 30));
        // A child that went away answers ERROR_BROKEN_PIPE or ERROR_NO_DATA.
        if (!WriteFile(AsHandle(pipe_), bytes, chunk, &written, nullptr)) return false;
        bytes += written;
        size -= written;
    }
    return true;
}

size_t ChildProcess::Read(void* data, size_t size) {
    if (pipe_ == -1) return 0;
    char* bytes = static_cast<char*>(data);
    size_t got = 0;
    // A pipe hands over what is there, often less than asked for, so the loop goes on until the
    // buffer is full or the stream ends.
    while (got < size) {
        DWORD n = 0;
        const DWORD chunk = DWORD(std::min<size_t>(size - got, 1u << 30));
        // The end of the stream is ERROR_BROKEN_PIPE once the child closed it.
        if (!ReadFile(AsHandle(pipe_), bytes + got, chunk, &n, nullptr) || n == 0) break;
        got += n;
    }
    return got;
}

void ChildProcess::ClosePipe() {
    if (pipe_ != -1) {
        CloseHandle(AsHandle(pipe_));
        pipe_ = -1;
    }
}

int ChildProcess::Wait() {
    // Closed before waiting, so that a child reading its input to the end can finish; the wait has
    // no time limit.
    ClosePipe();
    if (process_ == -1 || ended_) return status_;
    // 127 stands for an exit code that could not be had, the value the Linux side uses when its
    // wait fails.
    DWORD code = 127;
    if (WaitForSingleObject(AsHandle(process_), INFINITE) != WAIT_OBJECT_0 ||
        !GetExitCodeProcess(AsHandle(process_), &code)) {
        code = 127;
    }
    ended_ = true;
    status_ = int(code);
    return status_;
}

void ChildProcess::Kill() {
    // The 1 becomes the child's exit code, so a killed child reports 1 here, not a signal number
    // as on Linux.
    if (process_ != -1 && !ended_) TerminateProcess(AsHandle(process_), 1);
    Wait();
}

std::string ChildProcess::ErrorText() const {
    if (errorFile_ == -1) return {};
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(AsHandle(errorFile_), &size) || size.QuadPart <= 0) return {};
    // Only the tail is read: of 10000 bytes, those from 5904 on, so the first line may be cut.
    const LONGLONG from = std::max<LONGLONG>(0, size.QuadPart - kErrorTextLimit);
    std::string text(size_t(size.QuadPart - from), '\0');
    OVERLAPPED at{};
    // The 64-bit offset is passed as two halves: 0x100000010 gives 0x10 low and 1 high.
    at.Offset = DWORD(from & 0xFFFFFFFF);
    at.OffsetHigh = DWORD(from >> 32);
    DWORD n = 0;
    // A failed read gives empty text, not an exception, since this is called while another error
    // is being reported.
    if (!ReadFile(AsHandle(errorFile_), text.data(), DWORD(text.size()), &n, &at)) n = 0;
    text.resize(n);
    return text;
}

}  // namespace media
