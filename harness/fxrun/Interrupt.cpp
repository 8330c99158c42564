/*
 * A guard's constructor points SIGINT and SIGTERM at a handler that only sets a flag, and its
 * destructor puts the previous actions back.
 */
#include "harness/fxrun/Interrupt.h"

namespace fxrun {

namespace {

// Nothing resets this, so it stays 1 once set.
volatile sig_atomic_t interrupted = 0;

void OnInterrupt(int) {
    interrupted = 1;
}

}  // namespace

InterruptGuard::InterruptGuard() {
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &previousInt_);
    sigaction(SIGTERM, &action, &previousTerm_);
}

InterruptGuard::~InterruptGuard() {
    sigaction(SIGINT, &previousInt_, nullptr);
    sigaction(SIGTERM, &previousTerm_, nullptr);
}

bool InterruptGuard::Interrupted() {
    return interrupted != 0;
}

}  // namespace fxrun
