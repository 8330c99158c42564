// Small scoped guards for the GL state the host helpers must touch on the
// way, so a helper leaves the context as it found it (plug-ins get the
// state they were promised on entry, and a test that snapshots state sees
// only what the plug-in did).
#pragma once

#include <GL/glew.h>

#include <string>

namespace harness {

// "GL_INVALID_OPERATION" and friends, or the number in hex.
std::string GLErrorName(GLenum error);

class ScopedTexture2DBinding {
public:
    ScopedTexture2DBinding();
    ~ScopedTexture2DBinding();
    ScopedTexture2DBinding(const ScopedTexture2DBinding&) = delete;
    ScopedTexture2DBinding& operator=(const ScopedTexture2DBinding&) = delete;

private:
    GLint texture_ = 0;
};

class ScopedFramebufferBindings {
public:
    ScopedFramebufferBindings();
    ~ScopedFramebufferBindings();
    ScopedFramebufferBindings(const ScopedFramebufferBindings&) = delete;
    ScopedFramebufferBindings& operator=(const ScopedFramebufferBindings&) = delete;

private:
    GLint draw_ = 0;
    GLint read_ = 0;
};

// Pixel transfers in one direction (pack = reads, unpack = uploads) with
// tightly packed rows and no buffer object bound, whatever was set before.
class ScopedPixelStore {
public:
    enum class Direction { kPack, kUnpack };
    explicit ScopedPixelStore(Direction direction);
    ~ScopedPixelStore();
    ScopedPixelStore(const ScopedPixelStore&) = delete;
    ScopedPixelStore& operator=(const ScopedPixelStore&) = delete;

private:
    Direction direction_;
    GLint buffer_ = 0;
    GLint alignment_ = 4;
    GLint rowLength_ = 0;
    GLint skipPixels_ = 0;
    GLint skipRows_ = 0;
};

}  // namespace harness
