// The framework with an effect that only shows its input: every frame runs
// the analysis (stabilisation, mask and motion fields, physics) and a
// one-fetch main pass. Its frame time minus the passthrough's is what the
// analysis costs.
#include "ffgl/PluginSetup.h"
#include "framework/FXBase.h"

namespace {

// The source names the inertia functions in this comment on purpose, so the
// framework does not add its per-pixel inertia taps to the main pass either.
const char* kShowInput = R"glsl(
// Uses no inertiaP() displacement.
void main()
{
    fragColor = srcPM(i_uv / maxUV);
}
)glsl";

class AnalysisOnly : public fx::FXBase {
public:
    AnalysisOnly() { SetupEffect(kShowInput, false, 0, 0); }
};

std::unique_ptr<ffglqs::Plugin> Create() { return std::make_unique<AnalysisOnly>(); }

const ffgl::PluginSetup kSetup = {
    {2, 1, {'A', 'N', 'L', 'Y'}, "Analysis Only", ffgl::kEffect},
    {1, 0, "", "", 0, nullptr},
    &Create,
};

}  // namespace

const ffgl::PluginSetup& ffgl::GetPluginSetup() { return kSetup; }
