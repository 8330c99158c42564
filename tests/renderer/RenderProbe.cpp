// The plug-in the renderer tests drive fxrun with: it returns its input
// (times Gain), or, with Show=Clock, paints what the host sent: red is the
// fraction of the time in seconds, green the bar phase, blue bpm / 255.
// RENDER_PROBE_REFUSE=instance makes it refuse to be instantiated;
// =frame:N makes it fail every frame from the N-th (counted from 0) on.
#include <cstdlib>
#include <cstring>
#include <string>

#include "ffgl/PluginSetup.h"

namespace {

const char* kProbeShader = R"glsl(
void main()
{
    if (Show > 0.5)
        fragColor = vec4(fract(time), phase, bpm / 255.0, 1.0);
    else
        fragColor = texture(inputTexture, i_uv) * vec4(vec3(Gain), 1.0);
}
)glsl";

std::string Refusal() {
    const char* value = std::getenv("RENDER_PROBE_REFUSE");
    return value ? value : "";
}

class RenderProbe : public ffglqs::Effect {
public:
    RenderProbe() {
        AddParam(ffglqs::ParamRange::Create("Gain", 1.0f, 0.0f, 1.0f));
        auto show = ffglqs::ParamOption::Create("Show", {"Input Picture", "Clock"}, 0);
        show->SetDisplayName("Show What");
        AddParam(show);
        SetFragmentShader(kProbeShader);
    }

protected:
    uint32_t Init() override {
        return Refusal() == "instance" ? ffgl::kFail : ffgl::kSuccess;
    }
    uint32_t Render(const ffglqs::FrameData& frame) override {
        const std::string refusal = Refusal();
        if (refusal.rfind("frame:", 0) == 0 && frames_++ >= std::atol(refusal.c_str() + 6)) {
            return ffgl::kFail;
        }
        return Effect::Render(frame);
    }

private:
    long frames_ = 0;
};

}  // namespace

const ffgl::PluginSetup& ffgl::GetPluginSetup() {
    static const PluginSetup setup = OneEffectSetup<RenderProbe>("RPRB", "Render Probe");
    return setup;
}
