// What fxrun does around every frame it hands a plug-in, the same for a
// render, a sweep and the live preview: the instance made for the host's
// framebuffer with the --set values in it, and per frame the input upload,
// host time, beat info, a cleared target and the process call. Keeping it in
// one place is what makes a preview frame equal the rendered frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "harness/HostFramebuffer.h"
#include "harness/Instance.h"
#include "harness/PluginLibrary.h"
#include "harness/Texture.h"
#include "harness/fxrun/ParameterSettings.h"
#include "harness/fxrun/RenderInput.h"
#include "harness/media/Image.h"

namespace fxrun {

// Host time of frame `index`: start + index / fps, whatever the wall clock
// says, so the same command gives the same frames.
double FrameSeconds(const RenderPlan& plan, int64_t index);

// Throws CommandError(kExitUsage) when this OpenGL cannot hold a target of
// the plan's size. Needs a current context.
void CheckSizeFits(const RenderPlan& plan);

// Code 18 for `target`, then the settings in command-line order. Throws
// CommandError: kExitPluginRefused for a refused instance, kExitBadParameter
// for a refused value.
std::unique_ptr<harness::Instance> MakeInstance(harness::PluginLibrary& library,
                                                const harness::HostFramebuffer& target,
                                                const std::vector<ParameterSetting>& settings);

class HostFrame {
public:
    // The host's framebuffer and input texture, RGBA8. Needs a current
    // context; so does everything else here.
    HostFrame(uint32_t width, uint32_t height);

    // One frame: `frame` (straight alpha, top row first, the target's size)
    // is premultiplied and turned bottom-up in place, uploaded and handed to
    // `inputCount` inputs; then time, beat info, a clear to transparent and
    // code 17. False when the plug-in refuses the frame.
    bool Render(harness::Instance& instance, size_t inputCount, media::Image& frame,
                double seconds, float bpm);

    const harness::HostFramebuffer& Target() const { return target_; }

private:
    harness::HostFramebuffer target_;
    harness::Texture input_;
};

}  // namespace fxrun
