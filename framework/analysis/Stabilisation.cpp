#include "framework/analysis/Stabilisation.h"

#include <algorithm>
#include <cmath>

#include "framework/ProgramRegistry.h"
#include "gpu/HostState.h"

namespace fx {

EdgeResponse EdgeResponse::For(float edgeSmooth, float fieldDt) {
    // Outside 0..1 the retention would be negative (NaN after the power) or
    // above 1, freezing or sticking the key.
    const float smooth = std::clamp(edgeSmooth, 0.0f, 1.0f);
    const double retain = std::pow(0.9 * static_cast<double>(smooth), 60.0 * fieldDt);
    return {smooth, static_cast<float>(1.0 - retain)};
}

std::vector<StageProgram> Stabilisation::InitPrograms() {
    return {{&inputProgram_, RegisteredProgram("stab_input")}};
}

void Stabilisation::Release() {
    inputProgram_.Release();
    input_.Release();
    active_ = false;
}

StabilisedInput Stabilisation::StabiliseInput(bool wanted, const gpu::TextureRecord& input,
                                              const float maxUV[2], const int renderSize[2],
                                              bool scaledDown, float amin) {
    StabilisedInput result;
    if (!wanted) {
        active_ = false;
        return result;
    }
    // Switched on again: the history is stale.
    if (!active_) input_.Restart();
    active_ = true;

    int w = std::max<int>(1, static_cast<int>(input.hardwareWidth));
    int h = std::max<int>(1, static_cast<int>(input.hardwareHeight));
    if (scaledDown) {
        w = std::min(w, renderSize[0]);
        h = std::min(h, renderSize[1]);
    }
    if (!input_.HasSize(w, h)) {
        result.restarted = true;
        // Tried again next frame; this frame uses the host's picture.
        if (!input_.Create(w, h, GL_RGBA8)) return result;
        // Where the current key is nearly transparent the pass borrows the
        // previous colour, also during the warm-up: it must not be whatever
        // the driver left in a new texture.
        input_.Clear();
    }

    inputProgram_.Use();
    gpu::BindTextureUnit(0, input.handle);
    gpu::BindTextureUnit(1, input_.Newest().Texture());
    inputProgram_.SetInt("inputTexture", 0);
    inputProgram_.SetInt("prevTex", 1);
    inputProgram_.SetVec2("maxUV", maxUV[0], maxUV[1]);
    inputProgram_.SetFloat("amin", amin);
    inputProgram_.SetFloat("warm", input_.Warm());
    DrawInto(quad_, input_.Next());
    input_.Advance();

    result.ran = true;
    result.warm = input_.IsWarm();
    result.picture = &input_.Newest();
    result.previous = &input_.Previous();
    return result;
}

}  // namespace fx
