#include "gpu/CreationErrors.h"

namespace gpu {

namespace {

// A lost context reports an error on every call: never read more.
constexpr int kMostErrors = 8;

// Raises `error` with a call that fails that way and has no other effect.
// GL offers no such call for the other kinds.
void RaiseAgain(GLenum error) {
    switch (error) {
    case GL_INVALID_ENUM:
        glEnable(GL_NONE);
        break;
    case GL_INVALID_VALUE:
        glViewport(0, 0, -1, -1);
        break;
    case GL_INVALID_OPERATION:
        // No program has a uniform there, and no program at all fails alike.
        glUniform1i(0x7fffffff, 0);
        break;
    case GL_INVALID_FRAMEBUFFER_OPERATION: {
        // Clearing a framebuffer with nothing attached.
        GLint previous = 0;
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previous);
        GLuint empty = 0;
        glGenFramebuffers(1, &empty);
        if (!empty) break;
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, empty);
        glClear(0);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(previous));
        glDeleteFramebuffers(1, &empty);
        break;
    }
    default:
        break;
    }
}

}  // namespace

CreationErrors::CreationErrors() {
    for (int i = 0; i < kMostErrors; ++i) {
        const GLenum error = glGetError();
        if (error == GL_NO_ERROR) break;
        host_.push_back(error);
    }
}

CreationErrors::~CreationErrors() {
    int read = 0;
    while (read < kMostErrors && glGetError() != GL_NO_ERROR) ++read;
    for (GLenum error : host_) RaiseAgain(error);
}

}  // namespace gpu
