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

std::unique_ptr<ffglqs::Plugin> Create() { return std::make_unique<ThrowingEffect>(); }

const ffgl::PluginSetup kSetup = {
    {2, 1, {'T', 'H', 'R', 'W'}, "Throwing Effect", ffgl::kEffect},
    {1, 0, "", "", 0, nullptr},
    &Create,
};

}  // namespace

const ffgl::PluginSetup& ffgl::GetPluginSetup() { return kSetup; }
