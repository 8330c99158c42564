// Where the person moves, pixel by pixel: the reveal field at the stabilised
// picture's resolution, a per-pixel trail of luma changes that lets the
// effect show only where the person moves.
#pragma once

#include "framework/Stage.h"
#include "framework/analysis/Stabilisation.h"
#include "gpu/PingPong.h"
#include "gpu/ScreenQuad.h"
#include "gpu/ShaderProgram.h"

namespace fx {

class Reveal : public Stage {
public:
    explicit Reveal(const gpu::ScreenQuad& quad) : quad_(quad) {}

    // The program is made when first needed.
    std::vector<StageProgram> FirstNeedPrograms() override;
    void Release() override;

    // Called every frame after the input stabilisation: follows its restarts,
    // and when `wanted` and the stabilisation ran, steps the reveal trail from
    // its newest and previous pictures. `threshold` is the luma change that
    // counts as motion; `decay` the trail's retention this frame. Returns
    // the reveal field, 0 until one exists.
    GLuint Update(bool wanted, const StabilisedInput& stabilised, float threshold, float decay);

    // Null until a reveal target exists.
    const gpu::RenderTarget* RevealField() const {
        return reveal_.Newest().Exists() ? &reveal_.Newest() : nullptr;
    }

private:
    // The reveal program and targets at the stabilised picture's size; false
    // when the reveal cannot run this frame.
    bool Prepare(const gpu::RenderTarget& picture);
    void Step(bool wanted, const StabilisedInput& stabilised, float threshold, float decay);

    const gpu::ScreenQuad& quad_;
    gpu::ShaderProgram revealProgram_;
    bool revealFailed_ = false;  // not tried again until Release
    gpu::PingPong reveal_;
    bool revealActive_ = false;  // the reveal was wanted on the previous frame
};

}  // namespace fx
