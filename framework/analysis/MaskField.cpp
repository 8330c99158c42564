/*
 * Turns one picture a frame into the steadied mask field and, with the motion history, a motion
 * trail. Build runs three stages in order: downsample into raw_, blur through blur_ and back into
 * raw_, then blend with the last field into the next one. The targets must have been made at the
 * grid's size before Build runs. The two histories swap places only after their draw, so no pass
 * reads the texture it writes.
 */
#include "framework/analysis/MaskField.h"

#include <string>

#include "framework/ProgramRegistry.h"
#include "gpu/HostState.h"

namespace fx {

std::vector<StageProgram> MaskField::InitPrograms() {
    return {{&downsampleProgram_,
             RegisteredProgram("mask", config_.motionHistory ? "FX_MOTION_HISTORY" : nullptr)},
            {&blurProgram_, RegisteredProgram("blur")},
            {&steadyProgram_, RegisteredProgram("stab_field")}};
}

bool MaskField::HasFieldTargets(const FieldGrid& grid) const {
    for (const gpu::RenderTarget* target : {&raw_, &blur_})
        if (!target->Exists() || target->Width() != grid.width || target->Height() != grid.height)
            return false;
    // withMotion_[1] is the last thing made, so its existence shows that MakeFieldTargets ran to
    // its end.
    return field_.HasSize(grid.width, grid.height) &&
           (!config_.motionHistory ||
            (motion_.HasSize(grid.width, grid.height) && withMotion_[1].Exists()));
}

bool MaskField::MakeFieldTargets(const FieldGrid& grid) {
    // The groups draw into the targets remade below, so they go first and are built again last.
    for (gpu::TargetGroup& group : withMotion_) group.Release();
    for (gpu::RenderTarget* target : {&raw_, &blur_}) {
        target->Release();
        if (!target->Create(grid.width, grid.height, GL_RGBA16F)) return false;
    }
    if (!field_.Create(grid.width, grid.height, GL_RGBA16F)) return false;
    if (!config_.motionHistory) return true;
    if (!motion_.Create(grid.width, grid.height, GL_RGBA16F)) return false;
    // The first downsample already binds this history as prevMotion, so it must hold defined
    // values.
    motion_.Clear();
    // Group 0 pairs raw_ with motion place 0, group 1 with place 1; Build picks the one matching
    // the place to be written.
    for (int place = 0; place < 2; ++place)
        if (!withMotion_[place].Create({&raw_, &motion_.At(place)})) return false;
    return true;
}

void MaskField::Release() {
    for (gpu::TargetGroup& group : withMotion_) group.Release();
    downsampleProgram_.Release();
    blurProgram_.Release();
    steadyProgram_.Release();
    raw_.Release();
    blur_.Release();
    field_.Release();
    motion_.Release();
}

MaskFields MaskField::Build(GLuint picture, const float maxUV[2], const MaskSettings& settings) {
    downsampleProgram_.Use();
    gpu::BindTextureUnit(0, picture);
    downsampleProgram_.SetInt("inputTexture", 0);
    downsampleProgram_.SetVec2("maxUV", maxUV[0], maxUV[1]);
    downsampleProgram_.SetVec2("fieldTexel", 1.0f / static_cast<float>(raw_.Width()),
                               1.0f / static_cast<float>(raw_.Height()));
    downsampleProgram_.SetFloat("maskMode", settings.key.mode);
    downsampleProgram_.SetFloat("lumaKey", settings.key.lumaKey);
    if (config_.motionHistory) {
        gpu::BindTextureUnit(1, motion_.Newest().Texture());
        downsampleProgram_.SetInt("prevMotion", 1);
        downsampleProgram_.SetFloat("sens", settings.sens);
        downsampleProgram_.SetFloat("decay", settings.decay);
        downsampleProgram_.SetFloat("warm", motion_.Warm());
        // Writes the mask and the trail in one draw, while unit 1 reads the other motion place.
        withMotion_[motion_.NextPlace()].BindForDrawing();
        quad_.Draw();
        motion_.Advance();
    } else {
        DrawInto(quad_, raw_);
    }

    // Separable blur: horizontal into the scratch target, vertical back.
    blurProgram_.Use();
    blurProgram_.SetInt("src", 0);
    gpu::BindTextureUnit(0, raw_.Texture());
    blurProgram_.SetIVec2("axis", 1, 0);
    DrawInto(quad_, blur_);
    gpu::BindTextureUnit(0, blur_.Texture());
    blurProgram_.SetIVec2("axis", 0, 1);
    // Overwriting raw_ is fine here, since this pass reads only blur_.
    DrawInto(quad_, raw_);

    // Steadied against the newest field into the next.
    steadyProgram_.Use();
    gpu::BindTextureUnit(0, raw_.Texture());
    gpu::BindTextureUnit(1, field_.Newest().Texture());
    steadyProgram_.SetInt("curTex", 0);
    steadyProgram_.SetInt("prevTex", 1);
    steadyProgram_.SetFloat("amin", settings.amin);
    steadyProgram_.SetFloat("warm", field_.Warm());
    DrawInto(quad_, field_.Next());
    // After this, Newest is the field just drawn, which the return hands out.
    field_.Advance();
    return {field_.Newest().Texture(), config_.motionHistory ? motion_.Newest().Texture() : 0u};
}

}  // namespace fx
