// Frames for an effect built into the program itself (the tests and the
// benchmark), handed over as the FFGL entry point hands them; a plug-in
// loaded from a file gets its frames through the host library instead.
#pragma once

#include <optional>

#include "ffgl/Plugin.h"
#include "harness/HostFramebuffer.h"
#include "harness/Texture.h"

namespace harness {

// The frame record for `input` drawn into the framebuffer `hostFbo`. A
// picture smaller than its texture (a host's padded texture) gives its own
// size; 0 takes the texture's.
inline ffglqs::FrameData EffectFrameOf(const Texture& input, uint32_t hostFbo,
                                       uint32_t pictureWidth = 0, uint32_t pictureHeight = 0) {
    const FFGLTexture r = input.Record();
    ffglqs::FrameData frame;
    frame.inputs.push_back(ffglqs::TextureRecord{pictureWidth ? pictureWidth : r.width,
                                                 pictureHeight ? pictureHeight : r.height,
                                                 r.hardwareWidth, r.hardwareHeight, r.handle});
    frame.hostFbo = hostFbo;
    return frame;
}

// One frame of `input` into `target` (bound first, as a host does), at host
// time `seconds` when given. What the entry point would return.
inline uint32_t ProcessEffectFrame(ffglqs::Plugin& effect, const Texture& input,
                                   const HostFramebuffer& target,
                                   std::optional<double> seconds = std::nullopt) {
    target.Bind();
    if (seconds) effect.SetHostTime(*seconds);
    return effect.ProcessOpenGL(EffectFrameOf(input, target.Fbo()));
}

}  // namespace harness
