#include "gpu/CreationErrors.h"

namespace gpu {

namespace {

// A lost context reports an error on every call: never read more.
constexpr int kMostErrors = 8;

}  // namespace

CreationErrors::CreationErrors() {
    for (int i = 0; i < kMostErrors; ++i) {
        const GLenum error = glGetError();
        if (error == GL_NO_ERROR) break;
        host_.push_back(error);
    }
}

void CreationErrors::DropRaised() {
    for (int i = 0; i < kMostErrors && glGetError() != GL_NO_ERROR; ++i) ++dropped_;
}

CreationErrors::~CreationErrors() {
    DropRaised();
    for (GLenum error : host_) RaiseAgain(error);
}

bool RaiseAgain(GLenum error) {
    switch (error) {
    case GL_INVALID_ENUM:
        glEnable(GL_NONE);
        return true;
    case GL_INVALID_VALUE:
        glViewport(0, 0, -1, -1);
        return true;
    case GL_INVALID_OPERATION:
        // No program has a uniform there, and no program at all fails alike.
        glUniform1i(0x7fffffff, 0);
        return true;
    case GL_INVALID_FRAMEBUFFER_OPERATION: {
        // Clearing a framebuffer with nothing attached.
        GLint previous = 0;
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previous);
        GLuint empty = 0;
        glGenFramebuffers(1, &empty);
        if (!empty) return false;
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, empty);
        glClear(0);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(previous));
        glDeleteFramebuffers(1, &empty);
        return true;
    }
    default:
        return false;
    }
}

}  // namespace gpu
