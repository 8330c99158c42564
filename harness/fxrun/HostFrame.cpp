/*
 * Prepares a plug-in instance and drives it one frame at a time. MakeInstance creates the instance
 * for the target's viewport and applies the settings, turning each refusal into an exit code.
 * HostFrame::Render then loads the picture into one reusable texture, tells the instance the time
 * and beat, and has it draw into the target.
 */
#include "harness/fxrun/HostFrame.h"

#include <GL/glew.h>

#include <cmath>
#include <string>

#include "harness/Error.h"
#include "harness/fxrun/Command.h"

namespace fxrun {

// Each time is computed from the index, so rounding does not build up from frame to frame. With
// start 2 and 30000/1001 fps, frame 30 gives 2 + 30 * 1001 / 30000 = 3.001. plan.fps.num must not
// be zero.
double FrameSeconds(const RenderPlan& plan, int64_t index) {
    return plan.start + double(index) * double(plan.fps.den) / double(plan.fps.num);
}

void CheckSizeFits(const RenderPlan& plan) {
    GLint maxSide = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSide);
    // If the query leaves maxSide at 0, the limit is unknown and the size passes.
    if (maxSide > 0 && (plan.width > uint32_t(maxSide) || plan.height > uint32_t(maxSide))) {
        throw CommandError(kExitUsage, "the size " + std::to_string(plan.width) + "x" +
                                           std::to_string(plan.height) +
                                           " is more than this OpenGL allows (" +
                                           std::to_string(maxSide) + " per side)");
    }
}

std::unique_ptr<harness::Instance> MakeInstance(harness::PluginLibrary& library,
                                                const harness::HostFramebuffer& target,
                                                const std::vector<ParameterSetting>& settings) {
    std::unique_ptr<harness::Instance> instance;
    try {
        instance = std::make_unique<harness::Instance>(library, target.Viewport());
    } catch (const harness::Error& e) {
        throw CommandError(kExitPluginRefused, e.what());
    }
    for (const ParameterSetting& s : settings) {
        const bool ok = s.isText ? instance->SetParameterText(s.index, s.text)
                                 : instance->SetParameter(s.index, s.value);
        if (!ok) throw CommandError(kExitBadParameter, "the plug-in refused --set " + s.assignment);
    }
    return instance;
}

HostFrame::HostFrame(uint32_t width, uint32_t height)
    : target_(width, height), input_(harness::Texture::FromRGBA8(width, height, nullptr)) {}

bool HostFrame::Render(harness::Instance& instance, size_t inputCount, media::Image& frame,
                       double seconds, float bpm) {
    // Files are straight alpha with the top row first; a host hands over
    // premultiplied colour with GL's bottom row first.
    media::Premultiply(frame);
    media::FlipRows(frame);
    input_.UploadRGBA8(frame.pixels.data());
    // A bar is four beats, or 240 / bpm seconds. At 120 bpm, 3 seconds is 1.5 bars, so the phase
    // passed on is 0.5.
    const double bars = seconds * bpm / 240.0;
    instance.SetTime(seconds);
    instance.SetBeatInfo(bpm, static_cast<float>(bars - std::floor(bars)));
    target_.Clear(0, 0, 0, 0);
    // Every input points at the same texture; a count of zero gives an empty list.
    const std::vector<const harness::Texture*> inputs(inputCount, &input_);
    return instance.ProcessFrame(target_, inputs);
}

}  // namespace fxrun
