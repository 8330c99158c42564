// Where the person is: the host's picture brought down to the field grid as
// a crisp mask, a soft mask (sigma 2 texels), a wide mask (sigma 12 texels)
// and the picture's luma. The result is raw; Stabilisation steadies it
// before anyone reads it.
#pragma once

#include "framework/Stage.h"
#include "framework/analysis/FieldGrid.h"
#include "gpu/RenderTarget.h"
#include "gpu/ScreenQuad.h"
#include "gpu/ShaderProgram.h"

namespace fx {

// How the person is told from the background: 0 by the input's alpha, 1 by
// a luma key at `lumaKey`, 2 the whole frame.
struct MaskKey {
    float mode = 0.0f;
    float lumaKey = 0.12f;
};

class MaskField : public Stage {
public:
    explicit MaskField(const gpu::ScreenQuad& quad) : quad_(quad) {}

    bool Compile() override;
    bool HasFieldTargets(const FieldGrid& grid) const override;
    // Both targets made again at the grid's size; false when GL refuses.
    bool MakeFieldTargets(const FieldGrid& grid) override;
    void Release() override;

    // The unstabilised mask field of `picture` (sampled inside `maxUV`).
    const gpu::RenderTarget& Build(GLuint picture, const float maxUV[2], const MaskKey& key);
    const gpu::RenderTarget& Raw() const { return raw_; }

private:
    const gpu::ScreenQuad& quad_;
    gpu::ShaderProgram maskProgram_;
    gpu::ShaderProgram blurProgram_;
    gpu::RenderTarget raw_;
    gpu::RenderTarget blur_;  // the horizontal blur, between the two passes
};

}  // namespace fx
