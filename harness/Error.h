// Failures of the headless host that leave nothing usable behind (no
// context, no library, no instance). Per-call plug-in answers are not
// errors: the typed wrappers report those as false or an empty optional.
#pragma once

#include <stdexcept>
#include <string>

namespace harness {

class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Why a plug-in could not be loaded, so a front end can tell a typo in a
// path from a file that is not a plug-in at all.
enum class LoadFailure {
    kFileMissing,    // nothing at that path, or not a regular file
    kNotLoadable,    // the loader refused it (not a shared object, bad arch, missing dependency)
    kNoEntryPoint,   // loaded, but plugMain is not exported
};

class PluginLoadError : public Error {
public:
    PluginLoadError(LoadFailure reason, const std::string& message)
        : Error(message), reason_(reason) {}
    LoadFailure Reason() const { return reason_; }

private:
    LoadFailure reason_;
};

}  // namespace harness
