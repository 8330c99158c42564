/*
 * Saves pieces of GL state when a guard is built and writes them back when it is destroyed; a
 * helper beside the guards turns error codes into text. The guards work on whatever context is
 * current, so the same one must be current at both ends. Nested guards must end in reverse order,
 * as locals do. ScopedPixelStore looks up its GL names through NamesFor at both ends, so what it
 * saves is what it restores.
 */
#include "harness/GLState.h"

#include <cstdio>

namespace harness {

std::string GLErrorName(GLenum error) {
    switch (error) {
    case GL_NO_ERROR: return "GL_NO_ERROR";
    case GL_INVALID_ENUM: return "GL_INVALID_ENUM";
    case GL_INVALID_VALUE: return "GL_INVALID_VALUE";
    case GL_INVALID_OPERATION: return "GL_INVALID_OPERATION";
    case GL_INVALID_FRAMEBUFFER_OPERATION: return "GL_INVALID_FRAMEBUFFER_OPERATION";
    case GL_OUT_OF_MEMORY: return "GL_OUT_OF_MEMORY";
    default: {
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%04X", error);
        return std::string("GL error ") + hex;
    }
    }
}

ScopedTexture2DBinding::ScopedTexture2DBinding() {
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture_);
}

ScopedTexture2DBinding::~ScopedTexture2DBinding() {
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture_));
}

ScopedFramebufferBindings::ScopedFramebufferBindings() {
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw_);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read_);
}

// The two bindings can differ, and binding GL_FRAMEBUFFER would set both, so each target is
// restored by itself.
ScopedFramebufferBindings::~ScopedFramebufferBindings() {
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(draw_));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read_));
}

namespace {

struct PixelStoreNames {
    GLenum bufferTarget, bufferBinding, alignment, rowLength, skipPixels, skipRows;
};

PixelStoreNames NamesFor(ScopedPixelStore::Direction direction) {
    if (direction == ScopedPixelStore::Direction::kPack) {
        return {GL_PIXEL_PACK_BUFFER, GL_PIXEL_PACK_BUFFER_BINDING, GL_PACK_ALIGNMENT,
                GL_PACK_ROW_LENGTH, GL_PACK_SKIP_PIXELS, GL_PACK_SKIP_ROWS};
    }
    return {GL_PIXEL_UNPACK_BUFFER, GL_PIXEL_UNPACK_BUFFER_BINDING, GL_UNPACK_ALIGNMENT,
            GL_UNPACK_ROW_LENGTH, GL_UNPACK_SKIP_PIXELS, GL_UNPACK_SKIP_ROWS};
}

}  // namespace

ScopedPixelStore::ScopedPixelStore(Direction direction) : direction_(direction) {
    const PixelStoreNames n = NamesFor(direction);
    glGetIntegerv(n.bufferBinding, &buffer_);
    glGetIntegerv(n.alignment, &alignment_);
    glGetIntegerv(n.rowLength, &rowLength_);
    glGetIntegerv(n.skipPixels, &skipPixels_);
    glGetIntegerv(n.skipRows, &skipRows_);
    // While a buffer is bound here, GL takes the data pointer of a transfer as an offset into that
    // buffer instead of a memory address.
    glBindBuffer(n.bufferTarget, 0);
    // Rows start on 4-byte boundaries: 3 RGBA8 pixels take 12 bytes, so such rows get no padding.
    glPixelStorei(n.alignment, 4);
    glPixelStorei(n.rowLength, 0);
    glPixelStorei(n.skipPixels, 0);
    glPixelStorei(n.skipRows, 0);
}

ScopedPixelStore::~ScopedPixelStore() {
    const PixelStoreNames n = NamesFor(direction_);
    glBindBuffer(n.bufferTarget, static_cast<GLuint>(buffer_));
    glPixelStorei(n.alignment, alignment_);
    glPixelStorei(n.rowLength, rowLength_);
    glPixelStorei(n.skipPixels, skipPixels_);
    glPixelStorei(n.skipRows, skipRows_);
}

}  // namespace harness
