// The cheapest effect a host can load: one texture fetch per pixel through
// the same FFGL layer, quad and entry point as Ghostweave. Its frame time is
// the floor every effect pays on a machine, so the benchmark reports effect
// costs as multiples of it.
#include "ffgl/PluginSetup.h"

namespace {

const char* kPassthroughShader = R"glsl(
void main()
{
    fragColor = texture(inputTexture, i_uv);
}
)glsl";

class Passthrough : public ffglqs::Effect {
public:
    Passthrough() { SetFragmentShader(kPassthroughShader); }
};

}  // namespace

const ffgl::PluginSetup& ffgl::GetPluginSetup() {
    static const PluginSetup setup = OneEffectSetup<Passthrough>("PTHR", "Passthrough");
    return setup;
}
