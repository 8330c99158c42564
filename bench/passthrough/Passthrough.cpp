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

std::unique_ptr<ffglqs::Plugin> Create() { return std::make_unique<Passthrough>(); }

const ffgl::PluginSetup kSetup = {
    {2, 1, {'P', 'T', 'H', 'R'}, "Passthrough", ffgl::kEffect},
    {1, 0, "", "", 0, nullptr},
    &Create,
};

}  // namespace

const ffgl::PluginSetup& ffgl::GetPluginSetup() { return kSetup; }
