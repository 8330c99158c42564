/*
 * Attaches several textures of one size to a single framebuffer so that one draw can write them
 * all. Create checks the targets, builds the framebuffer and puts the earlier bindings back; the
 * size is stored only on success, for BindForDrawing to use. Any failure leaves the group empty,
 * including one that replaced a working group.
 */
#include "gpu/TargetGroup.h"

#include "gpu/CreationErrors.h"
#include "gpu/HostState.h"

namespace gpu {

bool TargetGroup::Create(std::initializer_list<const RenderTarget*> targets) {
    Release();
    const int count = static_cast<int>(targets.size());
    // Tested before the first target is dereferenced, and it keeps the loop below inside the fixed
    // buffers array.
    if (count < 2 || count > kMaxTargets) return false;
    const RenderTarget& first = **targets.begin();
    for (const RenderTarget* target : targets)
        if (!target->Exists() || target->Width() != first.Width() ||
            target->Height() != first.Height())
            return false;
    const CreationErrors errors;
    GLint previousDraw = 0, previousRead = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previousDraw);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previousRead);
    glGenFramebuffers(1, &framebuffer_);
    bool complete = false;
    if (framebuffer_) {
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
        GLenum buffers[kMaxTargets] = {};
        int slot = 0;
        for (const RenderTarget* target : targets) {
            // Three targets get attachments 0, 1 and 2, matching fragment outputs 0, 1 and 2.
            buffers[slot] = GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(slot);
            glFramebufferTexture2D(GL_FRAMEBUFFER, buffers[slot], GL_TEXTURE_2D,
                                   target->Texture(), 0);
            ++slot;
        }
        glDrawBuffers(count, buffers);
        complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    }
    // Binding GL_FRAMEBUFFER replaced both the draw and read bindings, which may have differed, so
    // each is restored separately.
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

void TargetGroup::Release() {
    if (framebuffer_) glDeleteFramebuffers(1, &framebuffer_);
    framebuffer_ = 0;
    width_ = height_ = 0;
}

void TargetGroup::BindForDrawing() const { BindFramebuffer(framebuffer_, width_, height_); }

}  // namespace gpu
