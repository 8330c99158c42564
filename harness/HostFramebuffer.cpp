/*
 * Owns a texture and the FBO that draws into it, and reads the picture back. Bind and Clear leave
 * the FBO bound, while the three public reads go through Read, which puts the read binding and the
 * pack state back. FBOs are not shared between contexts, so the GL calls need the context the
 * object was made in, even when textures are shared.
 */
#include "harness/HostFramebuffer.h"

#include <GL/glew.h>

#include <string>
#include <utility>

#include "harness/Error.h"
#include "harness/GLState.h"

namespace harness {

namespace {

std::string StatusName(GLenum status) {
    switch (status) {
    case GL_FRAMEBUFFER_UNDEFINED: return "GL_FRAMEBUFFER_UNDEFINED";
    case GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT: return "GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT";
    case GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT:
        return "GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT";
    case GL_FRAMEBUFFER_UNSUPPORTED: return "GL_FRAMEBUFFER_UNSUPPORTED";
    case GL_FRAMEBUFFER_INCOMPLETE_MULTISAMPLE: return "GL_FRAMEBUFFER_INCOMPLETE_MULTISAMPLE";
    default: return "status " + std::to_string(status);
    }
}

}  // namespace

HostFramebuffer::HostFramebuffer(uint32_t width, uint32_t height, PixelFormat format)
    : color_(Texture::Allocate(width, height, format)) {
    ScopedFramebufferBindings keepBindings;
    GLuint fbo = 0;
    glGenFramebuffers(1, &fbo);
    fbo_ = fbo;
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, color_.Handle(), 0);
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        // The destructor does not run when a constructor throws, so the FBO is deleted here;
        // unwinding then restores the bindings and destroys color_.
        Release();
        throw Error("host framebuffer " + std::to_string(width) + "x" + std::to_string(height) +
                    " " + PixelFormatName(format) + " is incomplete: " + StatusName(status));
    }
}

HostFramebuffer::HostFramebuffer(HostFramebuffer&& other) noexcept
    : color_(std::move(other.color_)), fbo_(std::exchange(other.fbo_, 0)) {}

HostFramebuffer& HostFramebuffer::operator=(HostFramebuffer&& other) noexcept {
    if (this != &other) {
        // The old FBO goes before its texture is replaced. The 0 left in other makes its own
        // Release do nothing.
        Release();
        color_ = std::move(other.color_);
        fbo_ = std::exchange(other.fbo_, 0);
    }
    return *this;
}

HostFramebuffer::~HostFramebuffer() {
    Release();
}

void HostFramebuffer::Release() {
    if (fbo_ == 0) return;
    GLuint fbo = fbo_;
    glDeleteFramebuffers(1, &fbo);
    fbo_ = 0;
}

void HostFramebuffer::Bind() const {
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    glViewport(0, 0, static_cast<GLsizei>(Width()), static_cast<GLsizei>(Height()));
}

void HostFramebuffer::Clear(float r, float g, float b, float a) const {
    Bind();
    glClearColor(r, g, b, a);
    glClear(GL_COLOR_BUFFER_BIT);
}

std::vector<uint8_t> HostFramebuffer::ReadRGBA8() const {
    // The cast comes first so that the whole product is computed in size_t: 1920 x 1080 x 4 gives
    // 8294400 bytes.
    std::vector<uint8_t> pixels(static_cast<size_t>(Width()) * Height() * 4);
    Read(GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

std::vector<float> HostFramebuffer::ReadFloats() const {
    std::vector<float> pixels(static_cast<size_t>(Width()) * Height() * 4);
    Read(GL_FLOAT, pixels.data());
    return pixels;
}

void HostFramebuffer::ReadRGBA8Into(uint32_t packBuffer) const {
    // With a pack buffer bound, the null destination means offset 0, so packBuffer must not be 0.
    Read(GL_UNSIGNED_BYTE, nullptr, packBuffer);
}

void HostFramebuffer::Read(uint32_t type, void* destination, uint32_t packBuffer) const {
    GLint readFramebuffer = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readFramebuffer);
    ScopedPixelStore tightRows(ScopedPixelStore::Direction::kPack);
    // Must come after tightRows, whose constructor unbinds the pack buffer; its destructor rebinds
    // the one that was there before.
    if (packBuffer != 0) glBindBuffer(GL_PIXEL_PACK_BUFFER, packBuffer);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo_);
    // The read buffer is state of the framebuffer object, so it is selected after the bind.
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glReadPixels(0, 0, static_cast<GLsizei>(Width()), static_cast<GLsizei>(Height()), GL_RGBA,
                 type, destination);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(readFramebuffer));
}

}  // namespace harness
