#include "harness/fxrun/Interrupt.h"

#include <atomic>

#include "platform/WindowsApi.h"

namespace fxrun {

namespace {

std::atomic<bool> interrupted{false};
std::atomic<int> guards{0};

// Runs on a thread of its own that the console starts; TRUE keeps the
// process alive so the command can clean up between frames.
BOOL WINAPI OnConsoleEvent(DWORD event) {
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT || event == CTRL_CLOSE_EVENT) {
        interrupted = true;
        return TRUE;
    }
    return FALSE;
}

}  // namespace

InterruptGuard::InterruptGuard() {
    if (guards++ == 0) SetConsoleCtrlHandler(&OnConsoleEvent, TRUE);
}

InterruptGuard::~InterruptGuard() {
    if (--guards == 0) SetConsoleCtrlHandler(&OnConsoleEvent, FALSE);
}

bool InterruptGuard::Interrupted() {
    return interrupted;
}

}  // namespace fxrun
