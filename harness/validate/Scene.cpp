/*
 * Builds what goes into a frame: a clock derived from the time alone, and a scene whose generated
 * picture is uploaded once and repeated in each input record. The same arguments give the same
 * clock and pixels, so separate runs can be compared.
 */
#include "harness/validate/Scene.h"

#include <algorithm>
#include <cmath>

#include "harness/validate/Rig.h"

namespace validate {

HostClock HostClock::At(double seconds) {
    HostClock clock;
    clock.seconds = seconds;
    // At 120 BPM a bar of four beats lasts 2 s, so 3 s is 1.5 bars and the phase is 0.5.
    const double bars = seconds * clock.bpm / 240.0;
    clock.barPhase = static_cast<float>(bars - std::floor(bars));
    return clock;
}

Inputs::Inputs(size_t count, const FFGLTexture& record) : records_(count, record) {
    // Taken once records_ has its final size; growing it later would leave these pointers
    // dangling.
    for (FFGLTexture& r : records_) pointers_.push_back(&r);
}

Scene::Scene(Rig& rig, uint32_t width, uint32_t height, harness::PixelFormat targetFormat)
    : Scene(width, height, rig.InputCount(), targetFormat) {}

Scene::Scene(uint32_t width, uint32_t height, size_t inputCount, harness::PixelFormat targetFormat)
    : target(width, height, targetFormat),
      input(harness::Texture::FromRGBA8(width, height, PicturePixels(width, height).data())),
      inputs(inputCount, input.Record()) {}

std::vector<uint8_t> Scene::PicturePixels(uint32_t width, uint32_t height) {
    std::vector<uint8_t> pixels(size_t(width) * height * 4);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            const float u = (x + 0.5f) / width, v = (y + 0.5f) / height;
            // Off-centre, so the figure reaches the right and top edges,
            // where a host's padding would lie.
            const float dx = (u - 0.62f) / 0.4f, dy = (v - 0.6f) / 0.5f;
            // Full up to 5/6 of the radius, then falling to 0 at the rim.
            const float inside = std::clamp((1.0f - std::sqrt(dx * dx + dy * dy)) * 6.0f, 0.0f, 1.0f);
            const float alpha = 0.35f + 0.65f * inside;
            const float straight[3] = {u, v, 0.25f + 0.5f * u * v};
            uint8_t* p = &pixels[(size_t(y) * width + x) * 4];
            // Colour is scaled by alpha before rounding, so no channel exceeds the alpha byte.
            for (int c = 0; c < 3; ++c) p[c] = uint8_t(std::lround(straight[c] * alpha * 255.0f));
            p[3] = uint8_t(std::lround(alpha * 255.0f));
        }
    }
    return pixels;
}

}  // namespace validate
