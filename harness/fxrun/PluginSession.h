// What every fxrun command that talks to a plug-in does first: a GL context
// current (hosts always have one, and plug-ins may rely on it even in
// global calls), the library loaded with its log going to the standard
// error, and code 34 sent. Failures become CommandError with the exit code
// that names them.
#pragma once

#include <memory>
#include <string>

#include "harness/Error.h"
#include "harness/GLContext.h"
#include "harness/PluginLibrary.h"
#include "harness/fxrun/Command.h"

namespace fxrun {

// The exit code that names why a plug-in could not be loaded.
ExitCode ExitCodeFor(harness::LoadFailure reason);

// The plug-in of this build that render and preview use without --plugin.
// Throws CommandError(kExitUsage) when the build has none.
std::string DefaultPluginPath();

enum class GLNeed {
    kRequired,  // no context is a CommandError
    kOptional,  // no context is a warning on the standard error
};

class PluginSession {
public:
    PluginSession(const std::string& path, GLNeed glNeed);
    // De-initialises (code 2) and unloads while the context is still current.
    // The context itself stays until the process ends: one session per
    // command, one command per process.
    ~PluginSession();

    harness::PluginLibrary& Library() { return *library_; }
    // Another build of the plug-in, loaded and initialised in this session's
    // context beside the current one (the preview's reload). Throws
    // CommandError like the constructor.
    static std::unique_ptr<harness::PluginLibrary> Load(const std::string& path);
    // Makes `library` the session's plug-in; the current one is
    // de-initialised and unloaded first. Its instances must be gone.
    void Adopt(std::unique_ptr<harness::PluginLibrary> library);
    // Null only when the context was optional and could not be made.
    harness::GLContext* Context() { return context_.get(); }

private:
    // Declared first so it is destroyed last.
    std::unique_ptr<harness::GLContext> context_;
    std::unique_ptr<harness::PluginLibrary> library_;
};

}  // namespace fxrun
