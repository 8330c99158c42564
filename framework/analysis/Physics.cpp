#include "framework/analysis/Physics.h"

#include <algorithm>

#include "framework/TextureUnits.h"
#include "framework/shaders/ShaderTexts.h"
#include "gpu/HostState.h"

namespace fx {

namespace {

constexpr double kRestartStep = 1.0 / 60.0;
constexpr double kMinStep = 1.0 / 240.0;
constexpr double kMaxStep = 1.0 / 15.0;

}  // namespace

bool Physics::Compile() {
    return gradientProgram_.Compile(kFullScreenVS, kPhysGradientFS) &&
           physProgram_.Compile(kFullScreenVS, kPhysFS) &&
           (!config_.genericInertia || (blocksProgram_.Compile(kFullScreenVS, kInertiaBlocksFS) &&
                                        inertiaProgram_.Compile(kFullScreenVS, kInertiaFS)));
}

bool Physics::HasFieldTargets(const FieldGrid& grid) const {
    const bool withInertiaField = config_.genericInertia;
    return phys_.HasSize(grid.width, grid.height) && spring_.HasSize(grid.width, grid.height) &&
           both_[0].Exists() && both_[1].Exists() && gradients_.Exists() &&
           gradient_.Width() == grid.width + 2 * kApron &&
           gradient_.Height() == grid.height + 2 * kApron &&
           (!withInertiaField || (inertia_.Width() == InertiaSide(grid.width) &&
                                  inertia_.Height() == InertiaSide(grid.height) &&
                                  blocks_.Exists()));
}

bool Physics::MakeFieldTargets(const FieldGrid& grid) {
    const bool withInertiaField = config_.genericInertia;
    for (gpu::TargetPair& pair : both_) pair.Release();
    for (gpu::PingPong* history : {&phys_, &spring_}) {
        if (!history->Create(grid.width, grid.height, GL_RGBA16F)) return false;
        history->Clear();
    }
    for (int place = 0; place < 2; ++place)
        if (!both_[place].Create(spring_.At(place), phys_.At(place))) return false;
    gradients_.Release();
    for (gpu::RenderTarget* target : {&gradient_, &wideGradient_}) {
        target->Release();
        if (!target->Create(grid.width + 2 * kApron, grid.height + 2 * kApron, GL_RGBA32F))
            return false;
    }
    if (!gradients_.Create(gradient_, wideGradient_)) return false;
    if (withInertiaField) {
        // Always written before they are read: not cleared.
        for (gpu::RenderTarget* target : {&blocks_, &inertia_}) {
            target->Release();
            if (!target->Create(InertiaSide(grid.width), InertiaSide(grid.height), GL_RGBA16F))
                return false;
        }
    }
    fieldTime_ = -1.0;
    return true;
}

void Physics::Release() {
    gradientProgram_.Release();
    physProgram_.Release();
    blocksProgram_.Release();
    inertiaProgram_.Release();
    for (gpu::TargetPair& pair : both_) pair.Release();
    gradients_.Release();
    gradient_.Release();
    wideGradient_.Release();
    phys_.Release();
    spring_.Release();
    blocks_.Release();
    inertia_.Release();
}

float Physics::Step(GLuint maskField, double hostTime, float inertia) {
    // A host clock that stands still or runs back gives a nominal step; a
    // stall never gives more than 1/15 s, so nothing is flung.
    double dt = kRestartStep;
    if (fieldTime_ >= 0.0 && fieldTime_ < hostTime)
        dt = std::clamp(hostTime - fieldTime_, kMinStep, kMaxStep);
    fieldTime_ = hostTime;
    fieldDt_ = static_cast<float>(dt);

    const float texelX = 1.0f / static_cast<float>(phys_.Next().Width());
    const float texelY = 1.0f / static_cast<float>(phys_.Next().Height());

    // The flow's differences, once per texel of the field and its apron.
    gradientProgram_.Use();
    gpu::BindTextureUnit(0, maskField);
    gpu::BindTextureUnit(2, spring_.Newest().Texture());
    gradientProgram_.SetInt("fieldTex", 0);
    gradientProgram_.SetInt("physVTex", 2);
    gradientProgram_.SetVec2("fieldTexel", texelX, texelY);
    gradientProgram_.SetFloat("apron", static_cast<float>(kApron));
    gradients_.BindForDrawing();
    quad_.Draw();

    physProgram_.Use();
    gpu::BindTextureUnit(1, phys_.Newest().Texture());
    gpu::BindTextureUnit(3, gradient_.Texture());
    gpu::BindTextureUnit(4, wideGradient_.Texture());
    physProgram_.SetInt("fieldTex", 0);
    physProgram_.SetInt("physTex", 1);
    physProgram_.SetInt("physVTex", 2);
    physProgram_.SetInt("gradTex", 3);
    physProgram_.SetInt("wideGradTex", 4);
    physProgram_.SetVec2("fieldTexel", texelX, texelY);
    const float gradW = static_cast<float>(gradient_.Width());
    const float gradH = static_cast<float>(gradient_.Height());
    physProgram_.SetVec2("gradScale", (gradW - 2.0f * kApron) / gradW,
                         (gradH - 2.0f * kApron) / gradH);
    physProgram_.SetVec2("gradOffset", kApron / gradW, kApron / gradH);
    physProgram_.SetFloat("dt", fieldDt_);
    physProgram_.SetFloat("warm", phys_.Warm());
    physProgram_.SetFloat("inertia", inertia);
    both_[phys_.NextPlace()].BindForDrawing();
    quad_.Draw();
    phys_.Advance();
    spring_.Advance();
    return fieldDt_;
}

void Physics::BuildInertiaField(GLuint maskField, float aspectYX) {
    if (!inertia_.Exists() || !blocks_.Exists()) return;
    // On the main pass's units for these fields, which then finds them bound.
    blocksProgram_.Use();
    gpu::BindTextureUnit(kUnitMaskField, maskField);
    gpu::BindTextureUnit(kUnitPhysField, phys_.Newest().Texture());
    blocksProgram_.SetInt("fieldTex", kUnitMaskField);
    blocksProgram_.SetInt("physTex", kUnitPhysField);
    DrawInto(quad_, blocks_);

    inertiaProgram_.Use();
    gpu::BindTextureUnit(0, blocks_.Texture());
    inertiaProgram_.SetInt("blockTex", 0);
    inertiaProgram_.SetFloat("aspYX", aspectYX);
    DrawInto(quad_, inertia_);
}

}  // namespace fx
