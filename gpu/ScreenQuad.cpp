/*
 * Uploads a constant six-vertex quad once and draws it from a vertex array that remembers the
 * layout. Initialise must succeed before Draw has any effect, because Draw does nothing while the
 * vertex array name is 0. Every failure after the names are requested ends in Release, so the
 * object holds either both names or neither.
 */
#include "gpu/ScreenQuad.h"

#include "gpu/CreationErrors.h"
#include "gpu/HostState.h"

namespace gpu {

namespace {
// u, v, x, y, z for two counter-clockwise triangles.
const GLfloat kVertices[6][5] = {
    {0.0f, 0.0f, -1.0f, -1.0f, 0.0f}, {1.0f, 0.0f, 1.0f, -1.0f, 0.0f},
    {1.0f, 1.0f, 1.0f, 1.0f, 0.0f},   {0.0f, 0.0f, -1.0f, -1.0f, 0.0f},
    {1.0f, 1.0f, 1.0f, 1.0f, 0.0f},   {0.0f, 1.0f, -1.0f, 1.0f, 0.0f},
};
}  // namespace

bool ScreenQuad::Initialise() {
    // Calling this again replaces the earlier objects instead of leaking them.
    Release();
    const CreationErrors errors;
    GLint previousVao = 0, previousBuffer = 0;
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &previousVao);
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &previousBuffer);

    glGenVertexArrays(1, &vao_);
    glGenBuffers(1, &vbo_);
    // One name may exist without the other; Release skips the zero one.
    if (vao_ == 0 || vbo_ == 0) {
        Release();
        return false;
    }
    glBindVertexArray(vao_);
    glBindBuffer(GL_ARRAY_BUFFER, vbo_);
    glBufferData(GL_ARRAY_BUFFER, sizeof kVertices, kVertices, GL_STATIC_DRAW);
    // Out of memory leaves the buffer empty: every draw would read nothing.
    GLint uploaded = 0;
    glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &uploaded);
    // The full upload is 6 vertices of 5 four-byte floats, 120 bytes.
    if (uploaded != static_cast<GLint>(sizeof kVertices)) {
        glBindVertexArray(static_cast<GLuint>(previousVao));
        glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(previousBuffer));
        Release();
        return false;
    }
    // One vertex spans 20 bytes: uv at offset 0, position after it at offset 8.
    const GLsizei stride = 5 * sizeof(GLfloat);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<const void*>(2 * sizeof(GLfloat)));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, stride, nullptr);

    // The array-buffer binding can be restored because each attribute captured vbo_ when its
    // pointer was set.
    glBindVertexArray(static_cast<GLuint>(previousVao));
    glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(previousBuffer));
    return true;
}

void ScreenQuad::Draw() const {
    if (!vao_) return;
    gpu::BindVertexArray(vao_);
    glDrawArrays(GL_TRIANGLES, 0, 6);
}

void ScreenQuad::Release() {
    if (vbo_) glDeleteBuffers(1, &vbo_);
    if (vao_) glDeleteVertexArrays(1, &vao_);
    vbo_ = 0;
    vao_ = 0;
}

}  // namespace gpu
