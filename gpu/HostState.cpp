#include "gpu/HostState.h"

namespace gpu {

namespace {

// The guard of the host call in progress. Host calls never run at the same
// time (the entry point serialises them), so one pointer is enough.
HostStateGuard* activeGuard = nullptr;

}  // namespace

void BindTextureUnit(int unit, GLuint texture) {
    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
    glBindTexture(GL_TEXTURE_2D, texture);
    if (activeGuard && unit >= 0 && unit < 32) activeGuard->boundUnits_ |= 1u << unit;
}

void BindVertexArray(GLuint vertexArray) {
    if (activeGuard && !activeGuard->vertexArraySaved_) {
        glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &activeGuard->vertexArray_);
        activeGuard->vertexArraySaved_ = true;
    }
    glBindVertexArray(vertexArray);
}

void ClearToTransparent() {
    GLfloat saved[4] = {0, 0, 0, 0};
    GLfloat* host = activeGuard ? activeGuard->clearColour_ : saved;
    const bool mustSave = !activeGuard || !activeGuard->clearColourSaved_;
    if (mustSave) {
        glGetFloatv(GL_COLOR_CLEAR_VALUE, host);
        glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
        if (activeGuard) activeGuard->clearColourSaved_ = true;
    }
    glClear(GL_COLOR_BUFFER_BIT);
    if (!activeGuard) glClearColor(saved[0], saved[1], saved[2], saved[3]);
}

HostStateGuard::HostStateGuard() : outer_(activeGuard) {
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawFramebuffer_);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readFramebuffer_);
    glGetIntegerv(GL_VIEWPORT, viewport_);
    activeGuard = this;
}

HostStateGuard::~HostStateGuard() {
    activeGuard = outer_;
    BindHostFramebuffer();
    glUseProgram(0);
    if (vertexArraySaved_) glBindVertexArray(static_cast<GLuint>(vertexArray_));
    if (clearColourSaved_)
        glClearColor(clearColour_[0], clearColour_[1], clearColour_[2], clearColour_[3]);
    for (int unit = 31; unit > 0; --unit) {
        if (boundUnits_ & (1u << unit)) {
            glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
            glBindTexture(GL_TEXTURE_2D, 0);
        }
    }
    glActiveTexture(GL_TEXTURE0);
    if (boundUnits_ & 1u) glBindTexture(GL_TEXTURE_2D, 0);
}

void HostStateGuard::BindHostFramebuffer() const {
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(drawFramebuffer_));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(readFramebuffer_));
    glViewport(viewport_[0], viewport_[1], viewport_[2], viewport_[3]);
}

}  // namespace gpu
