// Identity of this plug-in towards the host, built by a static initialiser
// when the library loads, and the factory of its one effect.
#include "effects/IMAG_Ghostweave.h"
#include "ffgl/PluginSetup.h"
#include "fx/Version.h"

namespace {

std::unique_ptr<ffglqs::Plugin> CreateGhostweave() { return std::make_unique<IMAG_Ghostweave>(); }

const ffgl::PluginSetup kSetup = {
    /*info=*/{2, 1, {'K', '7', 'Q', '2'}, "Wuq Ghostweave", ffgl::kEffect},
    /*extendedInfo=*/{FX_VERSION_MAJOR, FX_VERSION_MINOR, "", "", 0, nullptr},
    /*factory=*/&CreateGhostweave,
};

}  // namespace

const ffgl::PluginSetup& ffgl::GetPluginSetup() { return kSetup; }
