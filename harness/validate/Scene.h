// What a host hands a plug-in for one frame: the framebuffer it draws
// into, the picture on its inputs, and the time and beat.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "ffgl/FFGLABI.h"
#include "harness/HostFramebuffer.h"
#include "harness/Texture.h"

namespace validate {

// The size most cases render at: small, 16:9, cheap on a software renderer.
constexpr uint32_t kFrameWidth = 64;
constexpr uint32_t kFrameHeight = 36;
constexpr double kFrameSeconds = 1.0 / 30.0;

// What the host tells an instance before a frame: time (code 20) and beat
// info (code 38).
struct HostClock {
    double seconds = 0.0;
    float bpm = 120.0f;
    float barPhase = 0.0f;
    // A steady host: 120 BPM, the bar phase following the time.
    static HostClock At(double seconds);
};

// The host's input records for one process call: the same picture on every
// input the plug-in takes.
class Inputs {
public:
    Inputs(size_t count, const FFGLTexture& record);
    Inputs(const Inputs&) = delete;
    Inputs& operator=(const Inputs&) = delete;
    const std::vector<FFGLTexture*>& Pointers() const { return pointers_; }
    // Every record, to edit sizes or names for a case.
    std::vector<FFGLTexture>& Records() { return records_; }

private:
    std::vector<FFGLTexture> records_;
    std::vector<FFGLTexture*> pointers_;
};

class Rig;

// A host framebuffer and the picture that goes into the plug-in, both of
// one size. The input is always the RGBA8 test picture; `targetFormat` is
// the host framebuffer's, which a case picks to see values the plug-in
// writes outside 0..1.
struct Scene {
    // Loads and initialises the rig's plug-in (to know its input count)
    // and makes the rig's context current unless a context is.
    Scene(Rig& rig, uint32_t width, uint32_t height,
          harness::PixelFormat targetFormat = harness::PixelFormat::kRGBA8);
    // For a plug-in loaded elsewhere; needs a current context.
    Scene(uint32_t width, uint32_t height, size_t inputCount,
          harness::PixelFormat targetFormat = harness::PixelFormat::kRGBA8);
    FFGLViewport Viewport() const { return target.Viewport(); }

    // The test picture: premultiplied RGBA8, rows bottom-up. A soft opaque
    // ellipse of colour gradients over a translucent surround, reaching the
    // right and top edges, so alpha, edges and colour all carry information.
    static std::vector<uint8_t> PicturePixels(uint32_t width, uint32_t height);

    harness::HostFramebuffer target;
    harness::Texture input;
    Inputs inputs;
};

}  // namespace validate
