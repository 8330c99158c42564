// A colour texture with its framebuffer: what every framework pass draws
// into. Owned by one instance (or by the pool); released by its owner while
// the owner's GL context is current.
#pragma once

#include <GL/glew.h>

namespace fx {

class RenderTarget {
public:
    RenderTarget() = default;
    RenderTarget(const RenderTarget&) = delete;
    RenderTarget& operator=(const RenderTarget&) = delete;

    // Makes the texture (GL_RGBA8, GL_RGBA16F or GL_RGBA32F; linear filter,
    // clamped to the edge, no mipmaps) and its framebuffer. Refused when the
    // target already exists. Leaves the framebuffer bindings as they were.
    bool Create(int width, int height, GLenum internalFormat);
    // Deletes what exists; harmless when nothing does.
    void Release();
    bool Exists() const { return framebuffer_ != 0; }

    // Sets every texel to transparent black; the viewport and the clear
    // colour are the caller's again afterwards.
    void Clear();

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
    GLuint renderbuffer_ = 0;  // never made: no depth or stencil
    GLuint texture_ = 0;
};

// Binds a target for drawing for the life of the object, and puts the draw
// and read framebuffer bindings back afterwards, so every pass leaves the
// host's framebuffer bound.
class ScopedDrawTarget {
public:
    explicit ScopedDrawTarget(const RenderTarget& target);
    ~ScopedDrawTarget();
    ScopedDrawTarget(const ScopedDrawTarget&) = delete;
    ScopedDrawTarget& operator=(const ScopedDrawTarget&) = delete;

private:
    GLint draw_ = 0;
    GLint read_ = 0;
};

// Clears the framebuffer that is bound to transparent black and puts the
// host's clear colour back.
void ClearToTransparent();

// Saves the viewport and restores it when it goes out of scope.
class ScopedViewport {
public:
    ScopedViewport() { glGetIntegerv(GL_VIEWPORT, saved_); }
    ~ScopedViewport() { glViewport(saved_[0], saved_[1], saved_[2], saved_[3]); }
    ScopedViewport(const ScopedViewport&) = delete;
    ScopedViewport& operator=(const ScopedViewport&) = delete;

private:
    GLint saved_[4] = {0, 0, 0, 0};
};

}  // namespace fx
