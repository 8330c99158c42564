// What the current GL context can make and draw: sizes beyond these are
// refused before they reach the driver, which answers them with an error
// left in the host's queue or, for some sizes, by aborting the process.
#pragma once

namespace gpu {

struct Limits {
    int maxTextureSize = 0;
    int maxViewportWidth = 0;
    int maxViewportHeight = 0;

    bool FitsTexture(long long width, long long height) const {
        return width > 0 && height > 0 && width <= maxTextureSize && height <= maxTextureSize;
    }
    bool FitsViewport(long long width, long long height) const {
        return width > 0 && height > 0 && width <= maxViewportWidth && height <= maxViewportHeight;
    }
};

// The limits of the current context, read from GL once per context.
const Limits& CurrentLimits();

}  // namespace gpu
