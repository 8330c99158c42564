// How the body moves: optical flow over the soft mask gives its velocity,
// and a damped spring driven by its acceleration gives the lag and
// overshoot that effects ride ("inertia").
#include <algorithm>
#include <cmath>
#include <string>

#include "framework/FXBase.h"
#include "framework/gpu/TextureUnits.h"

namespace fx {

namespace {

constexpr double kRestartStep = 1.0 / 60.0;
constexpr double kMinStep = 1.0 / 240.0;
constexpr double kMaxStep = 1.0 / 15.0;


}  // namespace

void FXBase::StepPhysics(double hostTime, float inertia) {
    // A host clock that stands still or runs back gives a nominal step; a
    // stall never gives more than 1/15 s, so nothing is flung.
    double dt = kRestartStep;
    if (fieldTime_ >= 0.0 && fieldTime_ < hostTime)
        dt = std::clamp(hostTime - fieldTime_, kMinStep, kMaxStep);
    fieldTime_ = hostTime;
    fieldDt_ = static_cast<float>(dt);

    const int next = physIndex_ ^ 1;
    glUseProgram(physProgram_.Name());
    BindTextureUnit(0, maskFieldTargets_[fieldIndex_].Texture());
    BindTextureUnit(1, physTargets_[physIndex_].Texture());
    BindTextureUnit(2, springTargets_[physIndex_].Texture());
    physProgram_.SetInt("fieldTex", 0);
    physProgram_.SetInt("physTex", 1);
    physProgram_.SetInt("physVTex", 2);
    physProgram_.SetVec2("fieldTexel", 1.0f / kFieldWidth, 1.0f / fieldHeight_);
    physProgram_.SetFloat("dt", fieldDt_);
    physProgram_.SetFloat("warm", Warm(physWarm_));
    physProgram_.SetFloat("inertia", inertia);
    // Both stages read the same older textures; each writes one target.
    physProgram_.SetFloat("stage", 0.0f);
    DrawInto(springTargets_[next]);
    physProgram_.SetFloat("stage", 1.0f);
    DrawInto(physTargets_[next]);
    UnbindTextureUnits(3);
    glUseProgram(0);
    physIndex_ = next;
    CoolDown(physWarm_);
}

void FXBase::BuildInertiaField(int viewportWidth, int viewportHeight) {
    if (!inertiaTarget_.Exists()) return;
    glUseProgram(inertiaProgram_.Name());
    BindTextureUnit(0, physTargets_[physIndex_].Texture());
    BindTextureUnit(1, maskFieldTargets_[fieldIndex_].Texture());
    inertiaProgram_.SetInt("physTex", 0);
    inertiaProgram_.SetInt("fieldTex", 1);
    inertiaProgram_.SetFloat("aspYX", static_cast<float>(viewportHeight) /
                                          static_cast<float>(std::max(viewportWidth, 1)));
    DrawInto(inertiaTarget_);
    UnbindTextureUnits(2);
    glUseProgram(0);
}

}  // namespace fx
