/*
 * Turns SIGINT and SIGTERM into a flag, never cleared, for as long as at least one guard lives.
 */
#include "harness/fxrun/Interrupt.h"

#include <signal.h>

namespace fxrun {

namespace {

volatile sig_atomic_t interrupted = 0;
// The handlers before the outermost guard; guards nest.
int guards = 0;
struct sigaction previousInt {};
struct sigaction previousTerm {};

void OnInterrupt(int) {
    interrupted = 1;
}

}  // namespace

InterruptGuard::InterruptGuard() {
    // The old count decides: only 0 installs the handler. A nested guard doing so would overwrite
    // the saved actions with OnInterrupt itself.
    if (guards++ > 0) return;
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &previousInt);
    sigaction(SIGTERM, &action, &previousTerm);
}

InterruptGuard::~InterruptGuard() {
    if (--guards > 0) return;
    sigaction(SIGINT, &previousInt, nullptr);
    sigaction(SIGTERM, &previousTerm, nullptr);
}

bool InterruptGuard::Interrupted() {
    return interrupted != 0;
}

}  // namespace fxrun
