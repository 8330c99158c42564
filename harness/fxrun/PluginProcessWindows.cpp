#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cwchar>

#include "harness/fxrun/Command.h"
#include "harness/fxrun/PluginProcess.h"
#include "harness/os/HostOS.h"
#include "platform/WindowsApi.h"
#include "platform/WindowsText.h"

namespace fxrun {

namespace {

// The child finds the memory's size and the handles it inherited (the
// mapping, the pipe it reads, the pipe it writes) in this variable.
constexpr const wchar_t* kLinkVariable = L"FXRUN_PLUGIN_PROCESS";
// What a plug-in process ended with when it was ended from outside.
constexpr DWORD kKilledExitCode = 1;

HANDLE AsHandle(intptr_t value) {
    return reinterpret_cast<HANDLE>(value);
}

intptr_t FromHandle(HANDLE handle) {
    return reinterpret_cast<intptr_t>(handle);
}

CommandError SystemError(const std::string& what, DWORD error = GetLastError()) {
    return CommandError(kExitFailure, what + ": " + platform::SystemErrorText(error));
}

void CloseIfOpen(intptr_t& handle) {
    if (handle != -1 && handle != 0) CloseHandle(AsHandle(handle));
    handle = -1;
}

bool WriteAll(intptr_t pipe, const void* data, size_t size) {
    const char* at = static_cast<const char*>(data);
    while (size > 0) {
        DWORD written = 0;
        const DWORD chunk = DWORD(std::min<size_t>(size, 1u << 30));
        // A child that has gone answers ERROR_NO_DATA or ERROR_BROKEN_PIPE.
        if (!WriteFile(AsHandle(pipe), at, chunk, &written, nullptr) || written == 0) return false;
        at += written;
        size -= written;
    }
    return true;
}

// An anonymous pipe has no wait with a time limit: it is looked into until
// something is there. Reading and writing are separate pipes, so a read
// that waits for ever never holds up a write from another thread.
long ReadSome(intptr_t pipe, void* data, size_t size, double seconds) {
    const ULONGLONG until = GetTickCount64() + ULONGLONG(std::ceil(std::max(0.0, seconds) * 1000.0));
    for (;;) {
        DWORD available = 0;
        if (!PeekNamedPipe(AsHandle(pipe), nullptr, 0, nullptr, &available, nullptr)) return -1;
        if (available > 0 || seconds < 0) {
            const DWORD want = DWORD(std::min<size_t>(size, available > 0 ? available : 1u << 30));
            DWORD n = 0;
            if (!ReadFile(AsHandle(pipe), data, want, &n, nullptr) || n == 0) return -1;
            return long(n);
        }
        if (GetTickCount64() >= until) return 0;
        Sleep(1);
    }
}

ProcessEnd EndOf(DWORD code) {
    // An NTSTATUS error is an exception that ended the process.
    return {code >= 0xC0000000u, int(code)};
}

// A copy of `handle` that the next child inherits; closed once it started.
HANDLE InheritableCopy(HANDLE handle) {
    HANDLE copy = nullptr;
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE ||
        !DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, TRUE,
                         DUPLICATE_SAME_ACCESS)) {
        return nullptr;
    }
    return copy;
}

// This process's environment with the link variable set to `value`.
std::wstring EnvironmentWith(const std::wstring& value) {
    std::wstring block;
    const std::wstring prefix = std::wstring(kLinkVariable) + L"=";
    if (wchar_t* strings = GetEnvironmentStringsW()) {
        for (const wchar_t* e = strings; *e; e += std::wcslen(e) + 1) {
            if (std::wcsncmp(e, prefix.c_str(), prefix.size()) != 0) block.append(e).push_back(L'\0');
        }
        FreeEnvironmentStringsW(strings);
    }
    block.append(prefix + value).push_back(L'\0');
    block.push_back(L'\0');
    return block;
}

// Written by the crash handlers, which may read nothing else.
std::atomic<uint32_t>* crashSignalSlot = nullptr;
std::atomic<uint32_t>* crashCallSlot = nullptr;
uint32_t (*crashLastCall)() = nullptr;

void RecordCrash(uint32_t what) {
    if (crashCallSlot && crashLastCall) crashCallSlot->store(crashLastCall());
    if (crashSignalSlot) crashSignalSlot->store(what);
}

// Any thread's exception nobody caught: the process ends with its code as
// the exit status, which the window reads, and no dialog waits for anyone.
LONG WINAPI OnUnhandledException(EXCEPTION_POINTERS* exception) {
    const DWORD code = exception->ExceptionRecord->ExceptionCode;
    RecordCrash(code);
    TerminateProcess(GetCurrentProcess(), code);
    return EXCEPTION_EXECUTE_HANDLER;
}

// abort(), and so a C++ exception that escaped: the C runtime's exit code 3.
void OnAbort(int) {
    RecordCrash(SIGABRT);
    TerminateProcess(GetCurrentProcess(), 3);
}

}  // namespace

std::string SignalName(int signal) {
    switch (uint32_t(signal)) {
    case SIGABRT: return "abort()";
    case EXCEPTION_ACCESS_VIOLATION: return "access violation";
    case EXCEPTION_STACK_OVERFLOW: return "stack overflow";
    case EXCEPTION_ILLEGAL_INSTRUCTION: return "illegal instruction";
    case EXCEPTION_PRIV_INSTRUCTION: return "privileged instruction";
    case EXCEPTION_INT_DIVIDE_BY_ZERO: return "integer division by zero";
    case EXCEPTION_IN_PAGE_ERROR: return "in-page error";
    case EXCEPTION_BREAKPOINT: return "breakpoint";
    case 0xC0000374: return "heap corruption";
    case 0xC0000409: return "fail-fast";
    case 0xE06D7363: return "a Visual C++ exception nobody caught";
    }
    char text[32];
    if (uint32_t(signal) >= 0xC0000000u) {
        std::snprintf(text, sizeof text, "exception 0x%08X", unsigned(signal));
    } else {
        std::snprintf(text, sizeof text, "signal %d", signal);
    }
    return text;
}

std::string DescribeEnd(const ProcessEnd& end) {
    char code[32];
    if (!end.signalled) {
        std::snprintf(code, sizeof code, "exit code %d", end.number);
        return code;
    }
    std::snprintf(code, sizeof code, "exception 0x%08X", unsigned(end.number));
    const std::string name = SignalName(end.number);
    return name == code ? name : name + " (" + code + ")";
}

// --- SharedMemory ------------------------------------------------------------

SharedMemory::SharedMemory(size_t bytes) : size_(bytes) {
    // Backed by the paging file, zeroed by the system.
    const HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE,
                                              DWORD(uint64_t(bytes) >> 32), DWORD(bytes & 0xFFFFFFFF),
                                              nullptr);
    if (!mapping) {
        throw SystemError("cannot make " + std::to_string(bytes) + " bytes of shared memory");
    }
    data_ = MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, bytes);
    if (!data_) {
        const DWORD error = GetLastError();
        CloseHandle(mapping);
        throw SystemError("cannot map shared memory for the frames", error);
    }
    handle_ = FromHandle(mapping);
}

SharedMemory::~SharedMemory() {
    if (data_) UnmapViewOfFile(data_);
    CloseIfOpen(handle_);
}

// --- PluginProcess -----------------------------------------------------------

PluginProcess::PluginProcess(const std::vector<std::string>& arguments, const SharedMemory& memory) {
    const std::string self = hostos::ExecutablePath();
    if (self.empty()) throw CommandError(kExitFailure, "cannot find fxrun's own program to start");
    std::wstring commandLine;
    platform::AppendQuotedArgument(commandLine, platform::Utf8ToWide(self));
    for (const std::string& a : arguments) {
        platform::AppendQuotedArgument(commandLine, platform::Utf8ToWide(a));
    }

    // Only the child's ends are inheritable, and only until it has started.
    SECURITY_ATTRIBUTES inheritable{};
    inheritable.nLength = sizeof inheritable;
    inheritable.bInheritHandle = TRUE;
    HANDLE childReads = nullptr, toChild = nullptr, fromChild = nullptr, childWrites = nullptr;
    if (!CreatePipe(&childReads, &toChild, &inheritable, 1 << 16)) {
        throw SystemError("cannot make a pipe to the plug-in process");
    }
    if (!CreatePipe(&fromChild, &childWrites, &inheritable, 1 << 16)) {
        const DWORD error = GetLastError();
        CloseHandle(childReads);
        CloseHandle(toChild);
        throw SystemError("cannot make a pipe from the plug-in process", error);
    }
    SetHandleInformation(toChild, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(fromChild, HANDLE_FLAG_INHERIT, 0);
    pipe_ = FromHandle(toChild);
    fromChild_ = FromHandle(fromChild);
    const HANDLE mapping = InheritableCopy(AsHandle(memory.handle_));
    const HANDLE input = InheritableCopy(GetStdHandle(STD_INPUT_HANDLE));
    const HANDLE output = InheritableCopy(GetStdHandle(STD_OUTPUT_HANDLE));
    const HANDLE error = InheritableCopy(GetStdHandle(STD_ERROR_HANDLE));
    std::wstring link = std::to_wstring(memory.Size());
    for (HANDLE h : {mapping, childReads, childWrites}) link += L" " + std::to_wstring(FromHandle(h));
    std::wstring environment = EnvironmentWith(link);

    // The job ends the child when its last handle closes, which is when
    // this process ends however it ends: no plug-in process outlives the
    // window.
    const HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (job) {
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
        job_ = FromHandle(job);
    }

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = output;
    startup.hStdError = error;
    PROCESS_INFORMATION process{};
    // Suspended until it is in the job; a process group of its own, so
    // Ctrl-C in the console reaches only the window, which ends the plug-in
    // process its own way.
    const BOOL started = CreateProcessW(
        nullptr, commandLine.data(), nullptr, nullptr, TRUE,
        CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT | CREATE_NEW_PROCESS_GROUP, environment.data(),
        nullptr, &startup, &process);
    const DWORD startError = GetLastError();
    for (HANDLE h : {childReads, childWrites, mapping, input, output, error}) {
        if (h) CloseHandle(h);
    }
    if (!started) {
        CloseIfOpen(pipe_);
        CloseIfOpen(fromChild_);
        CloseIfOpen(job_);
        throw SystemError("cannot start the plug-in process", startError);
    }
    process_ = FromHandle(process.hProcess);
    if (job && !AssignProcessToJobObject(job, process.hProcess)) {
        // Still ended by the destructor; only a window killed outright
        // would leave it behind.
        CloseIfOpen(job_);
    }
    ResumeThread(process.hThread);
    CloseHandle(process.hThread);
}

PluginProcess::~PluginProcess() {
    if (!end_) Kill();
    CloseIfOpen(pipe_);
    CloseIfOpen(fromChild_);
    CloseIfOpen(process_);
    CloseIfOpen(job_);
}

bool PluginProcess::Write(const void* data, size_t size) {
    return WriteAll(pipe_, data, size);
}

long PluginProcess::Read(void* data, size_t size, double seconds) {
    return ReadSome(fromChild_, data, size, seconds);
}

std::optional<ProcessEnd> PluginProcess::Ended() {
    if (end_) return end_;
    DWORD code = 0;
    if (WaitForSingleObject(AsHandle(process_), 0) == WAIT_OBJECT_0 &&
        GetExitCodeProcess(AsHandle(process_), &code)) {
        end_ = EndOf(code);
    }
    return end_;
}

ProcessEnd PluginProcess::Kill() {
    if (Ended()) return *end_;
    TerminateProcess(AsHandle(process_), kKilledExitCode);
    DWORD code = kKilledExitCode;
    if (WaitForSingleObject(AsHandle(process_), INFINITE) != WAIT_OBJECT_0 ||
        !GetExitCodeProcess(AsHandle(process_), &code)) {
        code = kKilledExitCode;
    }
    end_ = EndOf(code);
    return *end_;
}

// --- ParentLink --------------------------------------------------------------

std::unique_ptr<ParentLink> ParentLink::Open() {
    const wchar_t* value = _wgetenv(kLinkVariable);
    if (!value) return nullptr;
    unsigned long long bytes = 0, mapping = 0, reads = 0, writes = 0;
    const bool parsed = std::swscanf(value, L"%llu %llu %llu %llu", &bytes, &mapping, &reads, &writes) == 4;
    // Not for the plug-in's own children (ffmpeg), nor theirs.
    _wputenv((std::wstring(kLinkVariable) + L"=").c_str());
    SetEnvironmentVariableW(kLinkVariable, nullptr);
    if (!parsed) {
        throw CommandError(kExitFailure, "the preview's plug-in process was started without its link");
    }
    // The window's job ends this process with the window.
    for (const unsigned long long h : {mapping, reads, writes}) {
        SetHandleInformation(reinterpret_cast<HANDLE>(uintptr_t(h)), HANDLE_FLAG_INHERIT, 0);
    }
    const HANDLE mappingHandle = reinterpret_cast<HANDLE>(uintptr_t(mapping));
    void* data = MapViewOfFile(mappingHandle, FILE_MAP_ALL_ACCESS, 0, 0, size_t(bytes));
    if (!data) throw SystemError("cannot map the preview's shared memory");
    CloseHandle(mappingHandle);
    std::unique_ptr<ParentLink> link(new ParentLink);
    link->pipe_ = intptr_t(writes);
    link->fromParent_ = intptr_t(reads);
    link->memory_.reset(new SharedMemory(data, size_t(bytes), -1));
    return link;
}

ParentLink::~ParentLink() {
    CloseIfOpen(pipe_);
    CloseIfOpen(fromParent_);
}

bool ParentLink::Write(const void* data, size_t size) {
    return WriteAll(pipe_, data, size);
}

long ParentLink::Read(void* data, size_t size, double seconds) {
    return ReadSome(fromParent_, data, size, seconds);
}

void ReportCrashes(std::atomic<uint32_t>* signalSlot, std::atomic<uint32_t>* callSlot,
                   uint32_t (*lastCall)()) {
    crashSignalSlot = signalSlot;
    crashCallSlot = callSlot;
    crashLastCall = lastCall;
    // No dialog box waits for a person when the plug-in crashes.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    // Room for the filter to run once the plug-in thread's stack has
    // overflowed (the plug-in runs on this, the main thread).
    ULONG guarantee = 64 * 1024;
    SetThreadStackGuarantee(&guarantee);
    SetUnhandledExceptionFilter(&OnUnhandledException);
    std::signal(SIGABRT, &OnAbort);
}

// --- StandardOutputCapture -------------------------------------------------------

StandardOutputCapture::StandardOutputCapture(std::function<void(const std::string&)> onLine)
    : onLine_(std::move(onLine)) {
    std::fflush(stdout);
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, nullptr, 0)) return;
    const int writeFd = _open_osfhandle(FromHandle(writeEnd), _O_WRONLY | _O_BINARY);
    const int original = _dup(_fileno(stdout));
    if (writeFd < 0 || original < 0 || _dup2(writeFd, _fileno(stdout)) != 0) {
        if (writeFd >= 0) {
            _close(writeFd);
        } else {
            CloseHandle(writeEnd);
        }
        if (original >= 0) _close(original);
        CloseHandle(readEnd);
        return;
    }
    _close(writeFd);
    // Code that writes to the standard output handle itself, not through
    // the C runtime, is caught too.
    SetStdHandle(STD_OUTPUT_HANDLE, AsHandle(_get_osfhandle(_fileno(stdout))));
    original_ = original;
    reader_ = std::thread([this, from = FromHandle(readEnd)] { Read(from); });
}

StandardOutputCapture::~StandardOutputCapture() {
    if (original_ < 0) return;
    std::fflush(stdout);
    // The pipe's last write end closes: the reader ends.
    _dup2(int(original_), _fileno(stdout));
    SetStdHandle(STD_OUTPUT_HANDLE, AsHandle(_get_osfhandle(_fileno(stdout))));
    reader_.join();
    _close(int(original_));
}

void StandardOutputCapture::Read(intptr_t from) {
    std::string line;
    char buffer[4096];
    DWORD n = 0;
    while (ReadFile(AsHandle(from), buffer, sizeof buffer, &n, nullptr) && n > 0) {
        [[maybe_unused]] const int written = _write(int(original_), buffer, unsigned(n));
        line.append(buffer, size_t(n));
        for (size_t end; (end = line.find('\n')) != std::string::npos; line.erase(0, end + 1)) {
            std::string text = line.substr(0, end);
            if (!text.empty() && text.back() == '\r') text.pop_back();
            onLine_(text);
        }
    }
    if (!line.empty()) onLine_(line);
    CloseHandle(AsHandle(from));
}

}  // namespace fxrun
