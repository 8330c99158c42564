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

}  // namespace

const ffgl::PluginSetup& ffgl::GetPluginSetup() {
    static const PluginSetup setup = OneEffectSetup<BrokenEffect>("BRKN", "Broken Effect");
    return setup;
}
