// The low-resolution grid every analysis field lives on: 480 texels wide, as
// tall as the viewport's aspect ratio makes it (at least 16). Outputs taller
// than a 9:16 portrait (LED strips, slices) keep square texels with the long
// side capped instead, so every shape costs about what a portrait does.
#pragma once

#include <algorithm>
#include <cmath>

namespace fx {

struct FieldGrid {
    static constexpr int kWidth = 480;
    static constexpr int kMaxHeight = 854;  // a 9:16 portrait's grid, rounded up
    static constexpr int kMinSide = 16;

    int width = 0;
    int height = 0;

    static FieldGrid ForViewport(int viewportWidth, int viewportHeight) {
        const double w = std::max(viewportWidth, 1);
        const double h = std::max(viewportHeight, 1);
        const double height = kWidth * h / w;
        if (height <= kMaxHeight)
            return {kWidth, std::max(kMinSide, static_cast<int>(std::lround(height)))};
        return {std::max(kMinSide, static_cast<int>(std::lround(kMaxHeight * w / h))), kMaxHeight};
    }
    float TexelX() const { return 1.0f / static_cast<float>(width); }
    float TexelY() const { return 1.0f / static_cast<float>(height); }
    bool operator==(const FieldGrid& other) const {
        return width == other.width && height == other.height;
    }
};

}  // namespace fx
