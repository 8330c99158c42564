// What every framework pass shares: a full-screen quad drawn into a target
// at the target's size.
#pragma once

#include "ffgl/ScreenQuad.h"
#include "gpu/RenderTarget.h"

namespace fx {

inline void DrawInto(const ffglqs::ScreenQuad& quad, const gpu::RenderTarget& target) {
    target.BindForDrawing();
    quad.Draw();
}

}  // namespace fx
