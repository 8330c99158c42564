#include "harness/fxrun/Command.h"

namespace fxrun {

const std::vector<Command>& Commands() {
    static const std::vector<Command> commands = {
        {"info", "<plugin>", "Print a plug-in's identity and parameter table.",
         "Loads the plug-in, initialises it (code 34) and asks what a host asks\n"
         "before it makes an instance: the info records, capabilities and, per\n"
         "parameter, name, display name, type, default, range and options.\n"
         "Answers that are missing or out of protocol are listed as warnings.",
         &RunInfo},
    };
    return commands;
}

}  // namespace fxrun
