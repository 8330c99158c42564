// fxrun started as a person starts it: its own process (posix_spawn, an
// argument vector), its exit code, and what it printed.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace rendertest {

struct FxrunResult {
    int exitCode = -1;  // 128 + signal when it was killed
    std::string out;
    std::string err;
};

struct FxrunRun {
    std::vector<std::string> arguments;  // after "fxrun"
    std::vector<std::string> environment;  // NAME=VALUE added to ours
    // Called with each chunk of the standard error as it arrives, and the
    // child's pid: a test can signal it when it has said enough.
    std::function<void(const std::string& errSoFar, pid_t pid)> onError;
};

FxrunResult RunFxrun(const FxrunRun& run);
inline FxrunResult RunFxrun(const std::vector<std::string>& arguments) {
    return RunFxrun(FxrunRun{arguments, {}, {}});
}

// Any program, for ffmpeg in fixtures: exit code and standard error.
FxrunResult RunProgram(const std::vector<std::string>& argv);

}  // namespace rendertest
