#include "gpu/RenderTarget.h"

#include "gpu/CreationErrors.h"
#include "gpu/HostState.h"
#include "gpu/Limits.h"

#include <limits>

namespace gpu {

namespace {

#ifdef FX_POISON_NEW_TARGETS
constexpr bool kPoisonNewTargets = true;
#else
constexpr bool kPoisonNewTargets = false;
#endif

// A new texture's content is undefined: zeros on some drivers, the last
// owner's pixels or NaN on others. Poisoning it makes a pass that reads what
// nobody wrote show on every driver. The value changes from target to target
// (NaN and huge values in float targets, invalid premultiplied colours in
// 8-bit ones), so two instances fed the same frames differ where one reads
// it. glClearBuffer ignores the clear colour, so the host's stays as it was.
void Poison(GLenum internalFormat) {
    static unsigned made = 0;
    const unsigned n = made++;
    const GLfloat nan = std::numeric_limits<GLfloat>::quiet_NaN();
    const GLfloat huge = 1.0e4f * static_cast<GLfloat>(1 + n % 5);
    const GLfloat floatPoison[4] = {n % 2 ? huge : nan, -huge, huge, n % 2 ? huge : nan};
    const GLfloat byteAlpha = 0.125f + 0.125f * static_cast<GLfloat>(n % 6);
    const GLfloat bytePoison[4] = {1.0f, 0.0f, 1.0f, byteAlpha};
    glClearBufferfv(GL_COLOR, 0, internalFormat == GL_RGBA8 ? bytePoison : floatPoison);
}

}  // namespace

bool RenderTarget::Create(int width, int height, GLenum internalFormat) {
    if (Exists()) return false;
    if (!CurrentLimits().FitsTexture(width, height)) return false;
    width_ = width;
    height_ = height;
    internalFormat_ = internalFormat;
    // A driver out of memory says so with an error; it is ours to read.
    const CreationErrors errors;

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
        if (complete && kPoisonNewTargets) Poison(internalFormat);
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
