#include "MemoryProbe.h"

namespace testprobes {

namespace {

// The state pass's red counts passes since the memory restarted; green is an
// order code: each pass of a frame appends its stateIter + 1 as a base-4
// digit, so passes 0, 1, 2 leave 27 ("123"); blue keeps stateDt and alpha
// the resolution's width. The effect places itself, without the framework's
// inertia.
const char kProbeSource[] = R"(
// Placed where the picture is: no framework inertia.
vec4 analysisProbe(vec2 uv)
{
    if (uv.x < 0.5) return vec4(field(uv).r, motionAt(uv).g, texture(physField, uv).r, texture(physField, uv).a);
    return vec4(fieldTexel.x * 480.0, 1.0 / fieldTexel.y, beatClock, 1.0);
}
#ifdef FX_STATE
vec4 fxState(vec2 uv)
{
    if (uv.y > 0.75) return analysisProbe(uv);
    vec4 previous = stateCell(uv);
    float order = (stateIter == 0 ? 0.0 : previous.g) * 4.0 + float(stateIter + 1);
    return vec4(previous.r + 1.0, order, stateDt, resolution.x);
}
#endif
#ifdef FX_PRE
vec4 fxPre(vec2 uv)
{
    if (uv.y > 0.75) return analysisProbe(uv);
    return vec4(srcPM(uv).r, resolution / 4096.0, 1.0);
}
#endif
void main()
{
    vec2 uv = i_uv / maxUV;
    int band = int(clamp(uv.x * 8.0, 0.0, 7.0));
    vec3 c = vec3(0.0);
    if (band == 0) c = vec3(stateCell(uv).r / 64.0, stateCell(uv).g / 32.0, stateDt * 10.0);
    else if (band <= 4) c = echoAt(band - 1, uv).rgb;
    else if (band == 5) c = echoAge.xyz / 4.0;
    else if (band == 6) c = vec3(echoAge.w / 4.0, float(echoCount) / 4.0, 0.0);
    else c = preAt(uv).rgb;
    fragColor = vec4(c, 1.0);
}
)";

}  // namespace

MemoryProbe::MemoryProbe() : MemoryProbe(Options()) {}

MemoryProbe::MemoryProbe(const Options& options) : markFields_(options.markFields) {
    if (options.delayParameter) AddParam(ffglqs::ParamRange::Create("Delay", 0.1f, 0.0f, 1.0f));
    EnablePre(0.5f, 1036800.0, options.preFixedWidth, options.preFixedHeight);
    EnableState(1.0f, options.stateIterations);
    EnableHistory(options.historyFrames);
    SetupEffect(kProbeSource, false, 0, 2);
}

bool MemoryProbe::Set(const char* name, float value) {
    const auto param = GetParam(name);
    return param && param->SetValue(value);
}

void MemoryProbe::AfterAnalysis() {
    if (!markFields_) return;
    GLint previous = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previous);
    const std::pair<const gpu::RenderTarget*, const float*> marks[] = {
        {&StageOf<fx::MaskField>().Field(), kMaskMark},
        {&StageOf<fx::MaskField>().MotionField(), kMotionMark},
        {&StageOf<fx::Physics>().PhysField(), kPhysMark},
    };
    for (const auto& [target, mark] : marks) {
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, target->Framebuffer());
        glClearBufferfv(GL_COLOR, 0, mark);
    }
    // Back as the frame's state guard last left it.
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(previous));
}

}  // namespace testprobes
