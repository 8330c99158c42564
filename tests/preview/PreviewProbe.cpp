// Two builds of one plug-in for fxrun preview's tests: frames that follow
// only from the input and the values (no clock, no history), so any frame
// of a run can stand for any other. Build A returns its input with Gain and
// a channel choice; build B inverts the picture, has a Tint of its own
// before the others (the same names at other indices), and prints a
// compile log on the standard output as some plug-ins do.
#include <cstdio>

#include "ffgl/PluginSetup.h"

namespace {

#ifdef PREVIEW_PROBE_B
#define PROBE_OUTPUT "(vec3(c.a) - rgb) * Gain * Tint"
#define PROBE_NAME "Preview Probe B"
constexpr char kBuild = 'B';
#else
#define PROBE_OUTPUT "rgb * Gain"
#define PROBE_NAME "Preview Probe A"
constexpr char kBuild = 'A';
#endif

const char* kShader = R"glsl(
void main()
{
    vec4 c = texture(inputTexture, i_uv);
    vec3 rgb = c.rgb;
    if (Channels > 1.5) rgb = rgb.bgr;
    else if (Channels > 0.5) rgb = vec3(rgb.r, 0.0, 0.0);
    fragColor = vec4(min()glsl" PROBE_OUTPUT R"glsl(, vec3(c.a)), c.a);
}
)glsl";

class PreviewProbe : public ffglqs::Effect {
public:
    PreviewProbe() {
#ifdef PREVIEW_PROBE_B
        AddParam(ffglqs::ParamRange::Create("Tint", 1.0f, 0.0f, 1.0f));
#endif
        AddParam(ffglqs::ParamRange::Create("Gain", 1.0f, 0.0f, 2.0f));
        AddParam(ffglqs::ParamOption::Create("Channels", {"Straight", "Red Only", "Swap Red Blue"}, 0));
        SetFragmentShader(kShader);
    }

protected:
    uint32_t Init() override {
#ifdef PREVIEW_PROBE_B
        std::printf("preview probe B: shader compiled, 0 warnings\n");
        std::fflush(stdout);
#endif
        return ffgl::kSuccess;
    }
};

std::unique_ptr<ffglqs::Plugin> Create() { return std::make_unique<PreviewProbe>(); }

const ffgl::PluginSetup kSetup = {
    {2, 1, {'P', 'V', 'P', kBuild}, PROBE_NAME, ffgl::kEffect},
    {1, 0, "", "", 0, nullptr},
    &Create,
};

}  // namespace

const ffgl::PluginSetup& ffgl::GetPluginSetup() { return kSetup; }
