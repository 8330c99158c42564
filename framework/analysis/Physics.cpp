#include "framework/analysis/Physics.h"

#include <algorithm>

#include "framework/Pass.h"
#include "framework/shaders/ShaderTexts.h"
#include "gpu/HostState.h"

namespace fx {

namespace {

constexpr double kRestartStep = 1.0 / 60.0;
constexpr double kMinStep = 1.0 / 240.0;
constexpr double kMaxStep = 1.0 / 15.0;

}  // namespace

bool Physics::Compile() { return physProgram_.Compile(kFullScreenVS, kPhysFS); }

bool Physics::CompileInertiaField() { return inertiaProgram_.Compile(kFullScreenVS, kInertiaFS); }

bool Physics::HasFieldTargets(const FieldGrid& grid, bool withInertiaField) const {
    return phys_.HasSize(grid.width, grid.height) && spring_.HasSize(grid.width, grid.height) &&
           (!withInertiaField || inertia_.Exists());
}

bool Physics::MakeFieldTargets(const FieldGrid& grid, bool withInertiaField) {
    for (gpu::PingPong* history : {&phys_, &spring_}) {
        if (!history->Create(grid.width, grid.height, GL_RGBA16F)) return false;
        history->Clear();
    }
    if (withInertiaField) {
        // Always written before it is read: not cleared.
        inertia_.Release();
        if (!inertia_.Create(grid.width, grid.height, GL_RGBA16F)) return false;
    }
    fieldTime_ = -1.0;
    return true;
}

void Physics::Release() {
    physProgram_.Release();
    inertiaProgram_.Release();
    phys_.Release();
    spring_.Release();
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

    const gpu::RenderTarget& next = phys_.Next();
    physProgram_.Use();
    gpu::BindTextureUnit(0, maskField);
    gpu::BindTextureUnit(1, phys_.Newest().Texture());
    gpu::BindTextureUnit(2, spring_.Newest().Texture());
    physProgram_.SetInt("fieldTex", 0);
    physProgram_.SetInt("physTex", 1);
    physProgram_.SetInt("physVTex", 2);
    physProgram_.SetVec2("fieldTexel", 1.0f / static_cast<float>(next.Width()),
                         1.0f / static_cast<float>(next.Height()));
    physProgram_.SetFloat("dt", fieldDt_);
    physProgram_.SetFloat("warm", phys_.Warm());
    physProgram_.SetFloat("inertia", inertia);
    // Both stages read the same older textures; each writes one target.
    physProgram_.SetFloat("stage", 0.0f);
    DrawInto(quad_, spring_.Next());
    physProgram_.SetFloat("stage", 1.0f);
    DrawInto(quad_, next);
    phys_.Advance();
    spring_.Advance();
    return fieldDt_;
}

void Physics::BuildInertiaField(GLuint maskField, float aspectYX) {
    if (!inertia_.Exists()) return;
    inertiaProgram_.Use();
    gpu::BindTextureUnit(0, phys_.Newest().Texture());
    gpu::BindTextureUnit(1, maskField);
    inertiaProgram_.SetInt("physTex", 0);
    inertiaProgram_.SetInt("fieldTex", 1);
    inertiaProgram_.SetFloat("aspYX", aspectYX);
    DrawInto(quad_, inertia_);
}

}  // namespace fx
