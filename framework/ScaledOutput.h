// Rendering below the host's size: the main pass draws into a pooled
// render-size target, which is then stretched over the host's viewport.
#pragma once

#include "framework/Stage.h"
#include "gpu/HostState.h"
#include "gpu/RenderTargetPool.h"
#include "gpu/ScreenQuad.h"
#include "gpu/ShaderProgram.h"

namespace fx {

class ScaledOutput : public Stage {
public:
    explicit ScaledOutput(const gpu::ScreenQuad& quad) : quad_(quad) {}

    // The pooled target of this size for the main pass; null when
    // the copy program or the target cannot be had (the frame then renders
    // at full size). A copy program that fails is not tried again until
    // Release.
    const gpu::RenderTarget* Begin(int width, int height);
    // Stretches the target of the last Begin over the host's viewport.
    void CopyToHost(gpu::HostStateGuard& host);
    std::vector<StageProgram> FirstNeedPrograms() override;
    void Release() override;

    const gpu::PoolSlot& Target() const { return target_; }
    bool CopyFailed() const { return copyFailed_; }

private:
    const gpu::ScreenQuad& quad_;
    gpu::ShaderProgram copyProgram_;
    bool copyFailed_ = false;
    gpu::PoolSlot target_;
};

}  // namespace fx
