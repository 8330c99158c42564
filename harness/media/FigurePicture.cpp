#include "harness/media/FigurePicture.h"

#include <algorithm>
#include <cmath>

namespace media {

namespace {

// Distances are in picture heights.
float Circle(float x, float y, float cx, float cy, float radius) {
    return std::hypot(x - cx, y - cy) - radius;
}

// Not an exact distance, but smooth and of the right scale near the edge,
// which is all a soft alpha edge needs.
float Ellipse(float x, float y, float cx, float cy, float rx, float ry) {
    const float k = std::hypot((x - cx) / rx, (y - cy) / ry);
    return (k - 1.0f) * std::min(rx, ry);
}

float Capsule(float x, float y, float cx, float y0, float y1, float radius) {
    const float cy = std::clamp(y, y0, y1);
    return std::hypot(x - cx, y - cy) - radius;
}

float Smoothstep(float edge0, float edge1, float v) {
    const float t = std::clamp((v - edge0) / (edge1 - edge0), 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

uint8_t ToByte(float v) {
    return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
}

}  // namespace

std::vector<uint8_t> MakeSwayingFigurePicture(uint32_t width, uint32_t height, int frame) {
    // About one picture height per second at the benchmark's 30 frames a
    // second: a brisk move, well above what counts as a still body.
    constexpr float kAmplitude = 0.06f;
    const float phase = 6.2831853f * static_cast<float>(frame % kSwayFrames) / kSwayFrames;
    return MakeFigurePicture(width, height, kAmplitude * std::sin(phase));
}

std::vector<uint8_t> MakeFigurePicture(uint32_t width, uint32_t height, float shift) {
    constexpr float kSoftEdge = 0.012f;  // about 9 pixels at 720 lines
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4, 0);
    const float h = static_cast<float>(height);
    for (uint32_t row = 0; row < height; ++row) {
        const float y = (row + 0.5f) / h;
        for (uint32_t column = 0; column < width; ++column) {
            const float x = (column + 0.5f - 0.5f * width) / h - shift;
            const float head = Circle(x, y, 0.0f, 0.74f, 0.11f);
            const float neck = Capsule(x, y, 0.0f, 0.56f, 0.66f, 0.045f);
            const float body = Ellipse(x, y, 0.0f, 0.22f, 0.24f, 0.36f);
            const float distance = std::min({head, neck, body});
            const float alpha = Smoothstep(kSoftEdge, -kSoftEdge, distance);
            if (alpha <= 0.0f) continue;

            // Skin above the collar, a striped shirt below; lit from the left.
            const float light = 0.75f + 0.25f * std::clamp(-x * 3.0f, -1.0f, 1.0f);
            float r, g, b;
            if (y > 0.56f) {
                r = 0.88f, g = 0.68f, b = 0.55f;
            } else {
                const float stripe = 0.5f + 0.5f * std::sin(x * 90.0f);
                r = 0.20f + 0.25f * stripe, g = 0.30f + 0.20f * stripe, b = 0.55f;
            }
            uint8_t* p = &pixels[(static_cast<size_t>(row) * width + column) * 4];
            p[0] = ToByte(r * light * alpha);
            p[1] = ToByte(g * light * alpha);
            p[2] = ToByte(b * light * alpha);
            p[3] = ToByte(alpha);
        }
    }
    return pixels;
}

}  // namespace media
