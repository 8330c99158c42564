#include <fcntl.h>
#include <io.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdint>

#include "harness/validate/ChildWatch.h"
#include "platform/WindowsApi.h"

namespace validate {

namespace {

// What the C runtime's abort() exits with; an escaping C++ exception ends
// in std::terminate and so in abort() too.
constexpr DWORD kAbortExitCode = 3;
// Ours for a case that made no progress in time.
constexpr DWORD kHungExitCode = WAIT_TIMEOUT;

HANDLE reportHandle = INVALID_HANDLE_VALUE;
HANDLE wake = nullptr;
std::atomic<bool> watching{false};

// Allocates nothing: it may run on the last page of an overflowed stack.
void WriteCrashLine() {
    char line[768];
    const size_t length = FormatCrashLine(line, sizeof line);
    DWORD written = 0;
    WriteFile(reportHandle, line, DWORD(length), &written, nullptr);
}

void EndAs(DWORD code) {
    WriteCrashLine();
    EndCapture();
    TerminateProcess(GetCurrentProcess(), code);
}

// The last word on an exception nobody caught, in any thread: access
// violations, stack overflows, illegal instructions, a Visual C++
// exception no frame took.
LONG WINAPI OnUnhandledException(EXCEPTION_POINTERS* exception) {
    EndAs(exception->ExceptionRecord->ExceptionCode);
    return EXCEPTION_EXECUTE_HANDLER;
}

void OnAbort(int) {
    EndAs(kAbortExitCode);
}

// Looks again when the last step will have run the hang limit; a step that
// has run that long ends the process.
DWORD WINAPI Watchdog(void*) {
    for (;;) {
        DWORD wait = INFINITE;
        if (watching) {
            const long since = long(NowMs()) - long(watchState.lastStepMs);
            const long left = long(watchState.hangSeconds) * 1000 - std::max(0L, since);
            if (left <= 0) EndAs(kHungExitCode);
            wait = DWORD(left);
        }
        WaitForSingleObject(wake, wait);
    }
}

}  // namespace

sig_atomic_t NowMs() {
    return sig_atomic_t(GetTickCount64() & 0x7fffffff);
}

int OpenScratchFile() {
    wchar_t folder[MAX_PATH + 1];
    wchar_t path[MAX_PATH + 1];
    if (GetTempPathW(MAX_PATH + 1, folder) == 0 || GetTempFileNameW(folder, L"fxp", 0, path) == 0) return -1;
    // Removed by the system once the last descriptor on it is closed.
    return _wopen(path, _O_RDWR | _O_BINARY | _O_TRUNC | _O_TEMPORARY, _S_IREAD | _S_IWRITE);
}

std::FILE* TakeReportStream() {
    std::fflush(stdout);
    const int copy = _dup(_fileno(stdout));
    if (copy < 0) return nullptr;
    // Binary: a "\r\n" would end every field of the protocol with a "\r".
    _setmode(copy, _O_BINARY);
    std::FILE* out = _fdopen(copy, "wb");
    if (!out) return nullptr;
    _dup2(_fileno(stderr), _fileno(stdout));
    // Code that writes to the standard output handle itself, not through
    // the C runtime, goes to the standard error too.
    SetStdHandle(STD_OUTPUT_HANDLE, GetStdHandle(STD_ERROR_HANDLE));
    return out;
}

void InstallCrashReport(std::FILE* report) {
    reportHandle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(report)));
    // No dialog box waits for a person when the plug-in crashes or a DLL
    // it needs is missing: the process ends and the parent reports it.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    // Room for the filter to run once the stack has overflowed.
    ULONG guarantee = 64 * 1024;
    SetThreadStackGuarantee(&guarantee);
    SetUnhandledExceptionFilter(&OnUnhandledException);
    std::signal(SIGABRT, &OnAbort);
}

void StartHangWatch() {
    if (!wake) {
        wake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        if (HANDLE thread = CreateThread(nullptr, 64 * 1024, &Watchdog, nullptr, 0, nullptr)) CloseHandle(thread);
    }
    watching = true;
    SetEvent(wake);
}

void StopHangWatch() {
    watching = false;
    if (wake) SetEvent(wake);
}

bool FreshProcessAfterProblem() {
    return true;
}

void EndWithoutTeardown(int code) {
    // Not ExitProcess: that would call every DLL's detach code, the
    // plug-in's included.
    TerminateProcess(GetCurrentProcess(), UINT(code));
    for (;;) {
    }
}

std::string DeathOf(int status, const std::string& lastError) {
    const uint32_t code = uint32_t(status);
    std::string why;
    switch (code) {
    case kHungExitCode:
        why = "made no progress within its time limit (no new call into the plug-in was begun): "
              "a hang or a deadlock";
        break;
    case kAbortExitCode: why = "crashed: aborted (abort(), or a C++ exception nobody caught)"; break;
    case EXCEPTION_ACCESS_VIOLATION: why = "crashed: access violation"; break;
    case EXCEPTION_STACK_OVERFLOW: why = "crashed: stack overflow"; break;
    case EXCEPTION_ILLEGAL_INSTRUCTION: why = "crashed: illegal instruction"; break;
    case EXCEPTION_PRIV_INSTRUCTION: why = "crashed: privileged instruction"; break;
    case EXCEPTION_INT_DIVIDE_BY_ZERO: why = "crashed: integer division by zero"; break;
    case EXCEPTION_IN_PAGE_ERROR: why = "crashed: in-page error"; break;
    case EXCEPTION_BREAKPOINT: why = "crashed: breakpoint"; break;
    case 0xC0000374: why = "crashed: heap corruption"; break;
    case 0xC0000409: why = "crashed: fail-fast (a stack buffer overrun or an abort)"; break;
    case 0xE06D7363: why = "crashed: a Visual C++ exception nobody caught"; break;
    default: {
        char text[80];
        std::snprintf(text, sizeof text, "crashed: the process ended with exit code %d (0x%08X)", status,
                      unsigned(code));
        why = text;
    }
    }
    if (code >= 0xC0000000u && code != kHungExitCode) {
        char text[32];
        std::snprintf(text, sizeof text, " (exception 0x%08X)", unsigned(code));
        why += text;
    }
    if (!lastError.empty()) why += " (" + lastError + ")";
    return why;
}

}  // namespace validate
