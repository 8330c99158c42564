// Where the person is and where the picture moves, on the field grid. The
// mask field: the picture brought down to the grid as a crisp mask, a soft
// mask (sigma 2 texels), a wide mask (sigma 12 texels) and the picture's
// luma, steadied over time so key noise does not read as movement. The
// motion field, for effects with the motion history: a fading, slowly
// spreading trail of luma changes, made from the same reads of the picture.
#pragma once

#include "framework/FXConfig.h"
#include "framework/Stage.h"
#include "framework/analysis/FieldGrid.h"
#include "gpu/PingPong.h"
#include "gpu/RenderTarget.h"
#include "gpu/ScreenQuad.h"
#include "gpu/ShaderProgram.h"
#include "gpu/TargetGroup.h"

namespace fx {

// How the person is told from the background: 0 by the input's alpha, 1 by
// a luma key at `lumaKey`, 2 the whole frame.
struct MaskKey {
    float mode = 0.0f;
    float lumaKey = 0.12f;
};

// The frame's settings of the two fields.
struct MaskSettings {
    MaskKey key;
    float amin = 1.0f;   // share of a small change of the mask field let through
    float sens = 0.0f;   // "Motion_Sens"
    float decay = 0.0f;  // the motion trail's retention this frame
};

// What one frame of the stage made.
struct MaskFields {
    GLuint mask = 0;    // the newest steadied mask field
    GLuint motion = 0;  // the newest motion field; 0 without the motion history
};

class MaskField : public Stage {
public:
    MaskField(const gpu::ScreenQuad& quad, const FXConfig& config) : quad_(quad), config_(config) {}

    std::vector<StageProgram> InitPrograms() override;
    bool HasFieldTargets(const FieldGrid& grid) const override;
    // Every target made again at the grid's size, the histories restarted;
    // the motion pair cleared (the mask field's warm-up never reads its
    // history).
    bool MakeFieldTargets(const FieldGrid& grid) override;
    void Release() override;

    // One frame of both fields from `picture` (sampled inside `maxUV`).
    MaskFields Build(GLuint picture, const float maxUV[2], const MaskSettings& settings);

    // The newest steadied mask field.
    const gpu::RenderTarget& Field() const { return field_.Newest(); }
    const gpu::RenderTarget& MotionField() const { return motion_.Newest(); }

private:
    const gpu::ScreenQuad& quad_;
    const FXConfig& config_;
    // Downsampling (with the motion step for effects with the motion
    // history), the blur (one axis a pass), and the steadying against the
    // previous field.
    gpu::ShaderProgram downsampleProgram_;
    gpu::ShaderProgram blurProgram_;
    gpu::ShaderProgram steadyProgram_;
    gpu::RenderTarget raw_;   // the downsampled picture, then the blurred one
    gpu::RenderTarget blur_;  // the horizontal blur, between the two passes
    gpu::PingPong field_;
    gpu::PingPong motion_;
    // The downsample's two outputs: raw_ and motion_ at each place.
    gpu::TargetGroup withMotion_[2];
};

}  // namespace fx
