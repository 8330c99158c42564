// A texture someone else owns (a host's input picture): the used image
// size, the allocated size and the GL name. Borrowed: never deleted or
// re-parameterised.
#pragma once

#include <cstdint>

namespace gpu {

struct TextureRecord {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t hardwareWidth = 0;
    uint32_t hardwareHeight = 0;
    uint32_t handle = 0;
};

}  // namespace gpu
