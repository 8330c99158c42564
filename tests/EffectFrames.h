// Frames of an effect built into the test, handed over as the entry point
// does, and targets read back without conversion.
#pragma once

#include <GL/glew.h>

#include "ffgl/Plugin.h"
#include "gpu/RenderTarget.h"
#include "harness/EffectFrame.h"

namespace testsupport {

// One frame of `input` at host time `seconds`, into `target` (bound first,
// as a host does). The result the entry point would return.
inline uint32_t ProcessFrame(ffglqs::Plugin& effect, const harness::Texture& input,
                             const harness::HostFramebuffer& target, double seconds) {
    return harness::ProcessEffectFrame(effect, input, target, seconds);
}

struct Texel {
    float r, g, b, a;
};

// One texel of a render target, as stored.
inline Texel ReadTexel(const gpu::RenderTarget& target, int x, int y) {
    Texel texel{};
    GLint previous = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previous);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, target.Framebuffer());
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_FLOAT, &texel);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(previous));
    return texel;
}

}  // namespace testsupport
