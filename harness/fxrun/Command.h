// The sub-commands of fxrun. A new one (render, bench, ...) is a function
// with this signature plus one row in the table in Commands.cpp.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace fxrun {

// Process exit codes, distinct per failure so scripts and tests can tell a
// wrong path from a broken plug-in.
enum ExitCode : int {
    kExitOk = 0,
    kExitFailure = 1,       // anything else that went wrong
    kExitUsage = 2,         // bad command line
    kExitNoFile = 3,        // the plug-in path names no file
    kExitNotLoadable = 4,   // the loader refused the file
    kExitNoEntryPoint = 5,  // loaded, but no plugMain
    kExitInitFailed = 6,    // plugMain refused code 34
    kExitPluginRefused = 7, // refused to make an instance (code 18) or to process a frame
    kExitBadParameter = 8,  // --set names no parameter or option, or is out of range
    kExitBadInput = 9,      // the input cannot be read or decoded
    kExitOutputExists = 10, // an output exists and --overwrite was not given
    kExitValidationFailed = 11, // fxrun validate: a case failed
};

// Thrown by a command to end the process with a one-line message.
class CommandError : public std::runtime_error {
public:
    CommandError(ExitCode code, const std::string& message)
        : std::runtime_error(message), code_(code) {}
    ExitCode Code() const { return code_; }

private:
    ExitCode code_;
};

struct Command {
    const char* name;
    const char* arguments;  // shown after the name in usage lines
    const char* summary;    // one line
    std::string details;    // more lines for "fxrun help <command>", may be empty
    // Gets the arguments after the command name; returns the exit code.
    int (*run)(const std::vector<std::string>& arguments);
};

const std::vector<Command>& Commands();

int RunInfo(const std::vector<std::string>& arguments);
int RunRender(const std::vector<std::string>& arguments);
int RunValidate(const std::vector<std::string>& arguments);
int RunPreview(const std::vector<std::string>& arguments);
// The --sweep form of render: one contact sheet, a row per value.
struct RenderOptions;
int RunSweep(const RenderOptions& options, const std::string& pluginPath);

}  // namespace fxrun
