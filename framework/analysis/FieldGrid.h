// The low-resolution grid every analysis field lives on: 480 texels wide, as
// tall as the viewport's aspect ratio makes it (at least 16). Only outputs
// taller than 1:4.5 (LED columns, slices) would make the field set
// too big; they keep square texels at the largest grid's texel count
// instead, with the long side within what any GL 4.1 context can make.
#pragma once

#include <algorithm>
#include <cmath>

namespace fx {

struct FieldGrid {
    static constexpr int kWidth = 480;
    static constexpr int kMinSide = 16;
    // About 120 bytes of field targets stand behind each texel: 480 x 2160
    // (the pre-pass's pixel budget) is some 125 MB, the most the fields may
    // take, and covers every phone held upright and any 1:4 column.
    static constexpr double kMaxTexels = 480.0 * 2160.0;
    // Half the texture size every GL 4.1 context must offer.
    static constexpr int kMaxSide = 8192;

    int width = 0;
    int height = 0;

    static FieldGrid ForViewport(int viewportWidth, int viewportHeight) {
        const double w = std::max(viewportWidth, 1);
        const double h = std::max(viewportHeight, 1);
        const double height = kWidth * h / w;
        if (kWidth * std::round(height) <= kMaxTexels)
            return {kWidth, std::max(kMinSide, static_cast<int>(std::lround(height)))};
        const double side = std::min<double>(kMaxSide, std::round(std::sqrt(kMaxTexels * h / w)));
        return {std::max(kMinSide, static_cast<int>(std::lround(side * w / h))), static_cast<int>(side)};
    }
    float TexelX() const { return 1.0f / static_cast<float>(width); }
    float TexelY() const { return 1.0f / static_cast<float>(height); }
    bool operator==(const FieldGrid& other) const {
        return width == other.width && height == other.height;
    }
};

}  // namespace fx
