/*
 * Finds, loads and initialises a plug-in library, and turns load failures into the exit code that
 * fits them. A session makes its GL context before it calls Load, so the library is initialised
 * with the context already there. Adopt puts a library from Load in place of the current one, and
 * the destructor calls it with null, so de-initialising happens in one place.
 */
#include "harness/fxrun/PluginSession.h"

#include <cstdio>
#include <filesystem>

#include "harness/Error.h"
#include "harness/fxrun/Command.h"
#include "harness/os/HostOS.h"

namespace fxrun {

ExitCode ExitCodeFor(harness::LoadFailure reason) {
    switch (reason) {
    case harness::LoadFailure::kFileMissing: return kExitNoFile;
    case harness::LoadFailure::kNotLoadable: return kExitNotLoadable;
    case harness::LoadFailure::kNoEntryPoint: return kExitNoEntryPoint;
    }
    // Reached only by a reason that matches none of the cases above.
    return kExitFailure;
}

// An unpacked release keeps the plug-in beside fxrun; a build tree knows
// where it built it.
std::string DefaultPluginPath() {
    const std::string plugin = hostos::PluginFileName("Wuq_Ghostweave");
    const std::string self = hostos::ExecutablePath();
    if (!self.empty()) {
        std::error_code error;
        const auto beside = std::filesystem::u8path(self).parent_path() / plugin;
        // With an error_code the lookup doesn't throw: a path that can't be examined counts as no
        // file there.
        if (std::filesystem::is_regular_file(beside, error)) return beside.u8string();
    }
#ifdef FXRUN_DEFAULT_PLUGIN
    return FXRUN_DEFAULT_PLUGIN;
#else
    throw CommandError(kExitUsage, "no " + plugin + " beside fxrun: give --plugin PATH");
#endif
}

PluginSession::PluginSession(const std::string& path, GLNeed glNeed) {
    try {
        context_ = harness::GLContext::Create();
    } catch (const harness::Error& e) {
        if (glNeed == GLNeed::kRequired) {
            throw CommandError(kExitFailure, std::string("no OpenGL context: ") + e.what());
        }
        std::fprintf(stderr, "fxrun: warning: going on without an OpenGL context: %s\n", e.what());
    }
    library_ = Load(path);
}

std::unique_ptr<harness::PluginLibrary> PluginSession::Load(const std::string& path) {
    std::unique_ptr<harness::PluginLibrary> library;
    try {
        library = std::make_unique<harness::PluginLibrary>(path);
    } catch (const harness::PluginLoadError& e) {
        throw CommandError(ExitCodeFor(e.Reason()), e.what());
    }
    library->InstallLogCallback();
    // The throw destroys the local library, so a session that tried a reload keeps its current
    // plug-in.
    if (!library->Initialise()) {
        throw CommandError(kExitInitFailed,
                           "the plug-in failed to initialise (code 34): " + library->Path());
    }
    return library;
}

void PluginSession::Adopt(std::unique_ptr<harness::PluginLibrary> library) {
    // A failed de-initialise is only a warning, and the old library is replaced all the same. With
    // no library, or one not initialised, the call is skipped.
    if (library_ && library_->IsInitialised() && !library_->Deinitialise()) {
        std::fprintf(stderr, "fxrun: warning: the plug-in failed to de-initialise (code 2)\n");
    }
    library_ = std::move(library);
}

PluginSession::~PluginSession() {
    Adopt(nullptr);
    // The context ends with the process; destroying it here would unload
    // the driver before the leak checker looks.
    if (context_) harness::GLContext::KeepIdleUntilExit(std::move(context_));
}

}  // namespace fxrun
