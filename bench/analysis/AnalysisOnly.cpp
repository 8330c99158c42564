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

}  // namespace

const ffgl::PluginSetup& ffgl::GetPluginSetup() {
    static const PluginSetup setup = OneEffectSetup<AnalysisOnly>("ANLY", "Analysis Only");
    return setup;
}
