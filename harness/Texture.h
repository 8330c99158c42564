// A 2D texture the host owns: the input frames it hands to a plug-in, and
// the colour buffer of a HostFramebuffer. Must be destroyed while the
// context that made it (or one sharing with it) is current.
#pragma once

#include <cstdint>

#include "ffgl/FFGLABI.h"

namespace harness {

enum class PixelFormat { kRGBA8, kRGBA16F, kRGBA32F };

const char* PixelFormatName(PixelFormat format);

class Texture {
public:
    // Uploads width x height RGBA pixels, rows bottom-up as GL stores them.
    // RGBA8 takes bytes; the float formats take floats. Null pixels give a
    // texture of zeros. Linear filtering, clamped to the edge, no mipmaps,
    // as hosts usually hand frames over. The binding of the active unit is
    // left as it was. Throws harness::Error on a GL error.
    static Texture FromRGBA8(uint32_t width, uint32_t height, const uint8_t* pixels);
    static Texture FromFloats(uint32_t width, uint32_t height, const float* pixels,
                              PixelFormat format);
    // Contents undefined until drawn into; for render targets.
    static Texture Allocate(uint32_t width, uint32_t height, PixelFormat format);

    Texture() = default;
    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;
    Texture(Texture&& other) noexcept;
    Texture& operator=(Texture&& other) noexcept;
    ~Texture();

    // Replaces all texels; same conventions as the factories.
    void UploadRGBA8(const uint8_t* pixels);
    void UploadFloats(const float* pixels);

    uint32_t Handle() const { return handle_; }
    uint32_t Width() const { return width_; }
    uint32_t Height() const { return height_; }
    PixelFormat Format() const { return format_; }

    // The record a process call carries. Used size equals the allocated
    // size; a test that wants a partly used texture edits the fields.
    FFGLTexture Record() const;

private:
    Texture(uint32_t width, uint32_t height, PixelFormat format);
    void Upload(const void* pixels);
    void Release();

    uint32_t handle_ = 0;
    uint32_t width_ = 0;
    uint32_t height_ = 0;
    PixelFormat format_ = PixelFormat::kRGBA8;
    bool allocated_ = false;  // storage made by the first upload
};

}  // namespace harness
