// An effect whose shader cannot compile: its entry point is not written the
// way the assembly renames, so the program ends up with two mains. Used to
// drive the failed-instantiation path through the real entry point.
#include "ffgl/PluginSetup.h"
#include "framework/FXBase.h"

namespace {

class BrokenEffect : public fx::FXBase {
public:
    BrokenEffect() {
        SetupEffect("void main ()\n{\n    fragColor = srcPM(i_uv / maxUV);\n}\n", false, 0, 0);
    }
};

std::unique_ptr<ffglqs::Plugin> Create() { return std::make_unique<BrokenEffect>(); }

const ffgl::PluginSetup kSetup = {
    {2, 1, {'B', 'R', 'K', 'N'}, "Broken Effect", ffgl::kEffect},
    {1, 0, "", "", 0, nullptr},
    &Create,
};

}  // namespace

const ffgl::PluginSetup& ffgl::GetPluginSetup() { return kSetup; }
