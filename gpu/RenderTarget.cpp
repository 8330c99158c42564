#include "gpu/RenderTarget.h"

#include "gpu/HostState.h"
#include "gpu/Limits.h"

namespace gpu {

bool RenderTarget::Create(int width, int height, GLenum internalFormat) {
    if (Exists()) return false;
    if (!CurrentLimits().FitsTexture(width, height)) return false;
    width_ = width;
    height_ = height;
    internalFormat_ = internalFormat;

    GLint previousDraw = 0, previousRead = 0, previousTexture = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previousDraw);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previousRead);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previousTexture);

    glGenFramebuffers(1, &framebuffer_);
    glGenTextures(1, &texture_);
    bool complete = false;
    if (framebuffer_ && texture_) {
        const GLenum type = internalFormat == GL_RGBA8 ? GL_UNSIGNED_BYTE : GL_FLOAT;
        glBindTexture(GL_TEXTURE_2D, texture_);
        glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(internalFormat), width, height, 0,
                     GL_RGBA, type, nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture_, 0);
        complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    }
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previousTexture));
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(previousDraw));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(previousRead));
    if (!complete) {
        Release();
        return false;
    }
    return true;
}

void RenderTarget::Release() {
    if (framebuffer_) glDeleteFramebuffers(1, &framebuffer_);
    if (texture_) {
        glDeleteTextures(1, &texture_);
        ForgetTextureBindings();
    }
    framebuffer_ = texture_ = 0;
    width_ = height_ = 0;
}

void RenderTarget::BindForDrawing() const { BindFramebuffer(framebuffer_, width_, height_); }

void RenderTarget::Clear() const {
    if (!Exists()) return;
    BindForDrawing();
    ClearToTransparent();
}

}  // namespace gpu
