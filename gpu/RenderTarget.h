// A colour texture with its framebuffer: what every framework pass draws
// into. Owned by one instance (or by the pool); released by its owner while
// the owner's GL context is current.
#pragma once

#include <GL/glew.h>

namespace gpu {

class RenderTarget {
public:
    RenderTarget() = default;
    RenderTarget(const RenderTarget&) = delete;
    RenderTarget& operator=(const RenderTarget&) = delete;

    // Makes the texture (GL_RGBA8, GL_RGBA16F or GL_RGBA32F; linear filter,
    // clamped to the edge, no mipmaps) and its framebuffer. Refused when the
    // target already exists or the size is beyond the context's limits.
    // Leaves the framebuffer and texture bindings as they were.
    bool Create(int width, int height, GLenum internalFormat);
    // Deletes what exists; harmless when nothing does.
    void Release();
    bool Exists() const { return framebuffer_ != 0; }

    // Binds the target for drawing over its whole size. Nothing is put
    // back: the host call's state guard restores the host's bindings.
    void BindForDrawing() const;
    // Sets every texel to transparent black; leaves the target bound.
    void Clear() const;

    int Width() const { return width_; }
    int Height() const { return height_; }
    GLenum Format() const { return internalFormat_; }
    GLuint Framebuffer() const { return framebuffer_; }
    GLuint Texture() const { return texture_; }

private:
    int width_ = 0;
    int height_ = 0;
    GLenum internalFormat_ = 0;
    GLuint framebuffer_ = 0;
    GLuint texture_ = 0;
};

}  // namespace gpu
