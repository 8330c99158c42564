// An effect whose frame throws in the middle of its main pass, with the
// main program current, the analysis targets drawn and the framework's
// units bound: the entry point must answer with the failure code and the
// host must find its state as after any frame.
#include <stdexcept>

#include "ffgl/PluginSetup.h"
#include "framework/FXBase.h"

namespace {

class ThrowingEffect : public fx::FXBase {
public:
    ThrowingEffect() {
        SetupEffect("void main()\n{\n    fragColor = srcPM(i_uv / maxUV);\n}\n", false, 0, 0);
    }

protected:
    void BeforeMainPass() override { throw std::runtime_error("thrown in the main pass"); }
};

}  // namespace

const ffgl::PluginSetup& ffgl::GetPluginSetup() {
    static const PluginSetup setup = OneEffectSetup<ThrowingEffect>("THRW", "Throwing Effect");
    return setup;
}
