// The low-resolution grid every analysis field lives on: always 480 texels
// wide, as tall as the viewport's aspect ratio makes it (at least 16).
#pragma once

#include <algorithm>
#include <cmath>

namespace fx {

struct FieldGrid {
    static constexpr int kWidth = 480;

    int width = 0;
    int height = 0;

    static FieldGrid ForViewport(int viewportWidth, int viewportHeight) {
        const double w = std::max(viewportWidth, 1);
        const double h = std::max(viewportHeight, 1);
        return {kWidth, std::max(16, static_cast<int>(std::lround(kWidth * h / w)))};
    }
    float TexelX() const { return 1.0f / static_cast<float>(width); }
    float TexelY() const { return 1.0f / static_cast<float>(height); }
    bool operator==(const FieldGrid& other) const {
        return width == other.width && height == other.height;
    }
};

}  // namespace fx
