#include "framework/ScaledOutput.h"

#include "framework/ProgramRegistry.h"

namespace fx {

const gpu::RenderTarget* ScaledOutput::Begin(int width, int height) {
    if (!copyProgram_.Ready() && !copyFailed_)
        copyFailed_ = !copyProgram_.Compile(RegisteredProgram("copy"));
    if (!copyProgram_.Ready() || !gpu::AcquirePooledTarget(target_, width, height)) return nullptr;
    // Instances share the target; each fills and consumes it within its
    // frame. The main pass writes every pixel (blending is off in every
    // frame), so no clear is needed first.
    return target_.Target();
}

void ScaledOutput::CopyToHost(gpu::HostStateGuard& host) {
    host.BindHostFramebuffer();
    copyProgram_.Use();
    gpu::BindTextureUnit(0, target_.Target()->Texture());
    copyProgram_.SetInt("src", 0);
    quad_.Draw();
}

std::vector<StageProgram> ScaledOutput::FirstNeedPrograms() {
    return {{&copyProgram_, RegisteredProgram("copy")}};
}

void ScaledOutput::Release() {
    copyProgram_.Release();
    copyFailed_ = false;
    gpu::ReleasePooledTarget(target_);
}

}  // namespace fx
