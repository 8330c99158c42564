/*
 * Creates, fills and deletes 2D GL textures whose size and format are set at construction. The
 * factories run the private constructor, which checks the size and makes a texture without
 * storage, and then Upload, which gives it texels. The first Upload allocates the storage and
 * later ones overwrite it, with allocated_ telling the two apart. Both steps bind GL_TEXTURE_2D
 * under a scoped guard. A handle of 0 marks an object that owns nothing, which is the state a move
 * leaves behind.
 */
#include "harness/Texture.h"

#include <GL/glew.h>

#include <string>
#include <utility>
#include <vector>

#include "harness/Error.h"
#include "harness/GLState.h"

namespace harness {

namespace {

struct FormatInfo {
    GLenum internalFormat;
    GLenum type;
    size_t bytesPerPixel;  // of the CPU-side data
};

FormatInfo InfoOf(PixelFormat format) {
    switch (format) {
    // Both float formats take 32-bit floats from the caller, so four channels make 16 bytes even
    // where GL stores halves.
    case PixelFormat::kRGBA16F: return {GL_RGBA16F, GL_FLOAT, 16};
    case PixelFormat::kRGBA32F: return {GL_RGBA32F, GL_FLOAT, 16};
    case PixelFormat::kRGBA8:
    default: return {GL_RGBA8, GL_UNSIGNED_BYTE, 4};
    }
}

std::string Describe(uint32_t width, uint32_t height, PixelFormat format) {
    return std::to_string(width) + "x" + std::to_string(height) + " " + PixelFormatName(format) +
           " texture";
}

}  // namespace

const char* PixelFormatName(PixelFormat format) {
    switch (format) {
    case PixelFormat::kRGBA8: return "RGBA8";
    case PixelFormat::kRGBA16F: return "RGBA16F";
    case PixelFormat::kRGBA32F: return "RGBA32F";
    }
    return "unknown format";
}

Texture::Texture(uint32_t width, uint32_t height, PixelFormat format)
    : width_(width), height_(height), format_(format) {
    // The check comes before any GL name exists, since the destructor does not run for an object
    // whose constructor threw. A query that writes nothing leaves maxSize at 0, and then every
    // size is refused.
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    if (width == 0 || height == 0 || width > static_cast<uint32_t>(maxSize) ||
        height > static_cast<uint32_t>(maxSize)) {
        throw Error("cannot make a " + Describe(width, height, format) + ": sizes must be 1.." +
                    std::to_string(maxSize));
    }
    ScopedTexture2DBinding keepBinding;
    GLuint handle = 0;
    glGenTextures(1, &handle);
    handle_ = handle;
    glBindTexture(GL_TEXTURE_2D, handle_);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // Complete without mipmaps whatever filter a plug-in's sampler asks for.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
}

Texture Texture::FromRGBA8(uint32_t width, uint32_t height, const uint8_t* pixels) {
    Texture texture(width, height, PixelFormat::kRGBA8);
    texture.Upload(pixels);
    return texture;
}

Texture Texture::FromFloats(uint32_t width, uint32_t height, const float* pixels,
                            PixelFormat format) {
    // RGBA8 is paired with GL_UNSIGNED_BYTE, so float data would be read as bytes; refused before
    // a texture is made.
    if (format == PixelFormat::kRGBA8) {
        throw Error("Texture::FromFloats needs RGBA16F or RGBA32F; use FromRGBA8 for bytes");
    }
    Texture texture(width, height, format);
    texture.Upload(pixels);
    return texture;
}

Texture Texture::Allocate(uint32_t width, uint32_t height, PixelFormat format) {
    Texture texture(width, height, format);
    // Null makes Upload send zeros, which also creates the storage a framebuffer attachment needs.
    texture.Upload(nullptr);
    return texture;
}

// The source keeps its size and format but gives up its handle, so its destructor deletes nothing.
Texture::Texture(Texture&& other) noexcept
    : handle_(std::exchange(other.handle_, 0)),
      width_(other.width_),
      height_(other.height_),
      format_(other.format_),
      allocated_(std::exchange(other.allocated_, false)) {}

Texture& Texture::operator=(Texture&& other) noexcept {
    if (this != &other) {
        // Frees this object's own texture before the handle is overwritten; the self-assignment
        // test above keeps that from deleting the very texture being kept.
        Release();
        handle_ = std::exchange(other.handle_, 0);
        width_ = other.width_;
        height_ = other.height_;
        format_ = other.format_;
        allocated_ = std::exchange(other.allocated_, false);
    }
    return *this;
}

Texture::~Texture() {
    Release();
}

void Texture::Release() {
    if (handle_ == 0) return;
    GLuint handle = handle_;
    glDeleteTextures(1, &handle);
    handle_ = 0;
}

void Texture::UploadRGBA8(const uint8_t* pixels) {
    if (format_ != PixelFormat::kRGBA8) {
        throw Error(std::string("UploadRGBA8 on an ") + PixelFormatName(format_) + " texture");
    }
    Upload(pixels);
}

void Texture::UploadFloats(const float* pixels) {
    if (format_ == PixelFormat::kRGBA8) throw Error("UploadFloats on an RGBA8 texture");
    Upload(pixels);
}

void Texture::Upload(const void* pixels) {
    const FormatInfo info = InfoOf(format_);
    // Zeros rather than undefined texels, so a plug-in that reads an input
    // nobody filled gives the same picture every run.
    std::vector<uint8_t> zeros;
    if (!pixels) {
        // The cast widens the product to size_t before it can wrap in 32 bits: 16384 x 16384 x 16
        // bytes is 2^32, which would wrap to 0.
        zeros.assign(static_cast<size_t>(width_) * height_ * info.bytesPerPixel, 0);
        pixels = zeros.data();
    }
    ScopedTexture2DBinding keepBinding;
    ScopedPixelStore tightRows(ScopedPixelStore::Direction::kUnpack);
    glBindTexture(GL_TEXTURE_2D, handle_);
    if (allocated_) {
        // Frame after frame into the same storage: no reallocation.
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, static_cast<GLsizei>(width_),
                        static_cast<GLsizei>(height_), GL_RGBA, info.type, pixels);
    } else {
        glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(info.internalFormat),
                     static_cast<GLsizei>(width_), static_cast<GLsizei>(height_), 0, GL_RGBA,
                     info.type, pixels);
        allocated_ = true;
    }
    // A new texture that fails here is still deleted, because the factory's local object is fully
    // constructed when Upload throws.
    if (const GLenum error = glGetError(); error != GL_NO_ERROR) {
        throw Error(GLErrorName(error) + " while filling a " +
                    Describe(width_, height_, format_) +
                    " (or left pending by an earlier GL call)");
    }
}

FFGLTexture Texture::Record() const {
    FFGLTexture record{};
    record.width = width_;
    record.height = height_;
    record.hardwareWidth = width_;
    record.hardwareHeight = height_;
    record.handle = handle_;
    return record;
}

}  // namespace harness
