/*
 * Joins two equally sized textures in one framebuffer, so a single draw fills both. Create drops
 * any earlier framebuffer first, and keeps the new one only if GL reports it complete;
 * BindForDrawing then uses the size stored at that point.
 */
#include "gpu/TargetPair.h"

#include "gpu/HostState.h"

namespace gpu {

bool TargetPair::Create(const RenderTarget& first, const RenderTarget& second) {
    Release();
    if (!first.Exists() || !second.Exists() || first.Width() != second.Width() ||
        first.Height() != second.Height())
        return false;
    GLint previousDraw = 0, previousRead = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previousDraw);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previousRead);
    glGenFramebuffers(1, &framebuffer_);
    bool complete = false;
    if (framebuffer_) {
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                               first.Texture(), 0);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT1, GL_TEXTURE_2D,
                               second.Texture(), 0);
        const GLenum buffers[2] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1};
        // The draw-buffer list belongs to the framebuffer, so it is set once here; a new
        // framebuffer would otherwise write attachment 0 only.
        glDrawBuffers(2, buffers);
        complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    }
    // Restored before the completeness test, so the success and failure paths both leave the
    // caller's bindings in place.
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(previousDraw));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(previousRead));
    if (!complete) {
        Release();
        return false;
    }
    width_ = first.Width();
    height_ = first.Height();
    return true;
}

void TargetPair::Release() {
    if (framebuffer_) glDeleteFramebuffers(1, &framebuffer_);
    framebuffer_ = 0;
    width_ = height_ = 0;
}

void TargetPair::BindForDrawing() const { BindFramebuffer(framebuffer_, width_, height_); }

}  // namespace gpu
