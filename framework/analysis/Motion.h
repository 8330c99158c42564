// Where the picture moves: the motion field on the field grid (a fading,
// slowly spreading trail of luma changes) and the reveal field at the
// stabilised picture's resolution (a per-pixel trail that lets the effect
// show only where the person moves).
#pragma once

#include "framework/FXConfig.h"
#include "framework/Stage.h"
#include "framework/analysis/FieldGrid.h"
#include "framework/analysis/Stabilisation.h"
#include "gpu/PingPong.h"
#include "gpu/ScreenQuad.h"
#include "gpu/ShaderProgram.h"

namespace fx {

class Motion : public Stage {
public:
    Motion(const gpu::ScreenQuad& quad, const FXConfig& config) : quad_(quad), config_(config) {}

    // The motion-field program, for effects with the motion history; the
    // reveal program is made when first needed.
    bool Compile() override;
    bool HasFieldTargets(const FieldGrid& grid) const override {
        return !config_.motionHistory || field_.HasSize(grid.width, grid.height);
    }
    // The motion field pair, cleared and restarted.
    bool MakeFieldTargets(const FieldGrid& grid) override;
    void Release() override;

    // One step of the motion trail from `picture` (sampled inside `maxUV`).
    // `sens` is "Motion_Sens"; `decay` the trail's retention this frame.
    const gpu::RenderTarget& UpdateField(GLuint picture, const float maxUV[2], float sens,
                                         float decay);
    // Called every frame after the input stabilisation: follows its restarts,
    // and when `wanted` and the stabilisation ran, steps the reveal trail from
    // its newest and previous pictures. `threshold` is the luma change that
    // counts as motion.
    void UpdateReveal(bool wanted, const StabilisedInput& stabilised, float threshold,
                      float decay);

    const gpu::RenderTarget& MotionField() const { return field_.Newest(); }
    // Null until a reveal target exists.
    const gpu::RenderTarget* RevealField() const {
        return reveal_.Newest().Exists() ? &reveal_.Newest() : nullptr;
    }
    bool RevealFailed() const { return revealFailed_; }

private:
    // The reveal program and targets at the stabilised picture's size; false
    // when the reveal cannot run this frame.
    bool PrepareReveal(const gpu::RenderTarget& picture);

    const gpu::ScreenQuad& quad_;
    const FXConfig& config_;
    gpu::ShaderProgram fieldProgram_;
    gpu::ShaderProgram revealProgram_;
    bool revealFailed_ = false;  // not tried again until Release
    gpu::PingPong field_;
    gpu::PingPong reveal_;
    bool revealActive_ = false;  // the reveal was wanted on the previous frame
};

}  // namespace fx
