// A plug-in on the same FFGL layer whose picture is its own uniforms: pixel 0
// holds (time, deltaTime, frame, bpm), pixel 1 (resolution, phase, Level).
// Drawn into a float framebuffer, the values come back exactly.
#include "ffgl/PluginSetup.h"

namespace {

const char* kProbeShader = R"glsl(
void main()
{
    if (gl_FragCoord.x < 1.0)
        fragColor = vec4(time, deltaTime, float(frame), bpm);
    else
        fragColor = vec4(resolution, phase, Level);
}
)glsl";

class TimeProbe : public ffglqs::Effect {
public:
    TimeProbe() {
        AddParam(ffglqs::ParamRange::Create("Level", 0.5f, 0.0f, 1.0f));
        SetFragmentShader(kProbeShader);
    }
};

}  // namespace

const ffgl::PluginSetup& ffgl::GetPluginSetup() {
    static const PluginSetup setup = OneEffectSetup<TimeProbe>("TPRB", "Time Probe");
    return setup;
}
