/*
 * Turns --wine down on Windows: ValidateUnderWine throws the text WineMissing returns, as a usage
 * error.
 */
#include "harness/fxrun/Command.h"
#include "harness/fxrun/WineRun.h"

namespace fxrun {

std::string WineMissing(const WineRun&) {
    return "--wine is for Linux: on Windows fxrun runs the DLL itself (leave --wine out)";
}

int ValidateUnderWine(const WineRun& run) {
    throw CommandError(kExitUsage, WineMissing(run));
}

}  // namespace fxrun
