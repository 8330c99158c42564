// What a host draws a plug-in's output into: a colour texture and an FBO,
// both owned by the host. A surfaceless context has no default framebuffer,
// and a real host hands its own FBO over anyway.
#pragma once

#include <cstdint>
#include <vector>

#include "ffgl/FFGLABI.h"
#include "harness/Texture.h"

namespace harness {

class HostFramebuffer {
public:
    // Throws harness::Error when the FBO is incomplete. The framebuffer
    // bindings are left as they were.
    HostFramebuffer(uint32_t width, uint32_t height, PixelFormat format = PixelFormat::kRGBA8);
    HostFramebuffer(const HostFramebuffer&) = delete;
    HostFramebuffer& operator=(const HostFramebuffer&) = delete;
    HostFramebuffer(HostFramebuffer&& other) noexcept;
    HostFramebuffer& operator=(HostFramebuffer&& other) noexcept;
    // Needs the context it was made in to be current.
    ~HostFramebuffer();

    // Binds the FBO for drawing and reading and sets the viewport to cover
    // it: the state a plug-in finds on entry to a process call.
    void Bind() const;
    // Binds, then clears to the colour (the clear colour stays changed).
    void Clear(float r, float g, float b, float a) const;

    // The whole image, rows bottom-up, 4 values per pixel. Converts from the
    // stored format as GL does (floats of an RGBA8 target are 0..1; bytes of
    // a float target are clamped). Pixel-store and read-buffer state a
    // plug-in may have left changed is neutralised for the read and put back.
    std::vector<uint8_t> ReadRGBA8() const;
    std::vector<float> ReadFloats() const;
    // Starts the same RGBA8 read into the pixel-pack buffer `packBuffer`
    // (offset 0, Width() x Height() x 4 bytes) without waiting for it.
    void ReadRGBA8Into(uint32_t packBuffer) const;

    uint32_t Fbo() const { return fbo_; }
    const Texture& ColorTexture() const { return color_; }
    uint32_t Width() const { return color_.Width(); }
    uint32_t Height() const { return color_.Height(); }
    FFGLViewport Viewport() const { return FFGLViewport{0, 0, Width(), Height()}; }

private:
    // Into `destination`, or at that offset of `packBuffer` when not 0.
    void Read(uint32_t type, void* destination, uint32_t packBuffer = 0) const;
    void Release();

    Texture color_;
    uint32_t fbo_ = 0;
};

}  // namespace harness
