// The field grid and the fields on it that say where the person is and
// where the picture moves.
#include <algorithm>
#include <cmath>
#include <string>

#include "framework/FXBase.h"
#include "framework/gpu/TextureUnits.h"
#include "framework/shaders/ShaderTexts.h"

namespace fx {

int FXBase::FieldHeightFor(int viewportWidth, int viewportHeight) {
    const double w = std::max(viewportWidth, 1);
    const double h = std::max(viewportHeight, 1);
    return std::max(16, static_cast<int>(std::lround(kFieldWidth * h / w)));
}

bool FXBase::EnsureFieldTargets(int width, int height) {
    RenderTarget* fieldSet[] = {&maskRawTarget_,       &maskBlurTarget_,     &maskFieldTargets_[0],
                                &maskFieldTargets_[1], &physTargets_[0],     &physTargets_[1],
                                &springTargets_[0],    &springTargets_[1]};
    bool complete = fieldWidth_ == width && fieldHeight_ == height;
    for (RenderTarget* target : fieldSet) complete = complete && target->Exists();
    if (MotionHistory()) complete = complete && motionTargets_[0].Exists() && motionTargets_[1].Exists();
    if (GenericInertia()) complete = complete && inertiaTarget_.Exists();
    if (complete) return true;

    // The whole set is made again together, so every history restarts on
    // the same frame. The size counts only once everything exists.
    fieldWidth_ = 0;
    fieldHeight_ = height;
    for (RenderTarget* target : {&maskRawTarget_, &maskBlurTarget_, &maskFieldTargets_[0],
                                 &maskFieldTargets_[1]}) {
        target->Release();
        if (!target->Create(width, height, GL_RGBA16F)) return false;
    }
    fieldWarm_ = 2;
    if (MotionHistory()) {
        for (RenderTarget& target : motionTargets_) {
            target.Release();
            if (!target.Create(width, height, GL_RGBA16F)) return false;
            target.Clear();
        }
        motionWarm_ = 2;
    }
    for (int i = 0; i < 2; ++i) {
        for (RenderTarget* target : {&physTargets_[i], &springTargets_[i]}) {
            target->Release();
            if (!target->Create(width, height, GL_RGBA16F)) return false;
            target->Clear();
        }
    }
    if (GenericInertia()) {
        inertiaTarget_.Release();
        if (!inertiaTarget_.Create(width, height, GL_RGBA16F)) return false;
    }
    physWarm_ = 2;
    fieldTime_ = -1.0;
    fieldWidth_ = width;
    return true;
}

void FXBase::BuildMaskField(GLuint inputTexture, float maskMode, float lumaKey) {
    const float texelX = 1.0f / kFieldWidth;
    const float texelY = 1.0f / fieldHeight_;

    glUseProgram(maskProgram_.Name());
    BindTextureUnit(0, inputTexture);
    maskProgram_.SetInt("inputTexture", 0);
    maskProgram_.SetVec2("maxUV", frame_.maxUV[0], frame_.maxUV[1]);
    maskProgram_.SetVec2("fieldTexel", texelX, texelY);
    maskProgram_.SetFloat("maskMode", maskMode);
    maskProgram_.SetFloat("lumaKey", lumaKey);
    DrawInto(maskRawTarget_);

    // Separable blur: horizontal into the scratch target, vertical back.
    glUseProgram(blurProgram_.Name());
    blurProgram_.SetInt("src", 0);
    BindTextureUnit(0, maskRawTarget_.Texture());
    blurProgram_.SetVec2("dir", texelX, 0.0f);
    blurProgram_.SetFloat("passIndex", 0.0f);
    DrawInto(maskBlurTarget_);
    BindTextureUnit(0, maskBlurTarget_.Texture());
    blurProgram_.SetVec2("dir", 0.0f, texelY);
    blurProgram_.SetFloat("passIndex", 1.0f);
    DrawInto(maskRawTarget_);

    UnbindTextureUnits(1);
    glUseProgram(0);
}

float FXBase::MotionDecay() const {
    // "Motion_Decay" is the retention per frame at 60 fps; the previous
    // frame's interval makes the trail fade at the same speed at any rate.
    const double retain = std::clamp(static_cast<double>(ParamValue("Motion_Decay", 0.92f)), 0.0, 0.999);
    return static_cast<float>(std::pow(retain, 60.0 * fieldDt_));
}

void FXBase::UpdateMotionField(GLuint inputTexture, float sens, float decay) {
    const int next = motionIndex_ ^ 1;
    glUseProgram(motionProgram_.Name());
    BindTextureUnit(0, inputTexture);
    BindTextureUnit(1, motionTargets_[motionIndex_].Texture());
    motionProgram_.SetInt("inputTexture", 0);
    motionProgram_.SetInt("prevTex", 1);
    motionProgram_.SetVec2("maxUV", frame_.maxUV[0], frame_.maxUV[1]);
    motionProgram_.SetVec2("fieldTexel", 1.0f / kFieldWidth, 1.0f / fieldHeight_);
    motionProgram_.SetFloat("sens", sens);
    motionProgram_.SetFloat("decay", decay);
    motionProgram_.SetFloat("warm", Warm(motionWarm_));
    DrawInto(motionTargets_[next]);
    UnbindTextureUnits(2);
    glUseProgram(0);
    motionIndex_ = next;
    CoolDown(motionWarm_);
}

void FXBase::UpdateRevealField() {
    const int next = revealIndex_ ^ 1;
    glUseProgram(revealProgram_.Name());
    BindTextureUnit(0, stabInputTargets_[stabIndex_].Texture());      // just written
    BindTextureUnit(1, stabInputTargets_[stabIndex_ ^ 1].Texture());  // the frame before
    BindTextureUnit(2, revealTargets_[revealIndex_].Texture());
    revealProgram_.SetInt("curTex", 0);
    revealProgram_.SetInt("prevTex", 1);
    revealProgram_.SetInt("histTex", 2);
    revealProgram_.SetVec2("texel", 1.0f / revealTargets_[next].Width(),
                           1.0f / revealTargets_[next].Height());
    revealProgram_.SetFloat("thr", 0.14f - 0.11f * ParamValue("Motion_Sens", 0.6f));
    revealProgram_.SetFloat("decay", MotionDecay());
    // The reveal compares against the previous stabilised picture, which is
    // real only once both histories are warm.
    revealProgram_.SetFloat("warm", revealWarm_ <= 0 && stabWarm_ <= 0 ? 1.0f : 0.0f);
    DrawInto(revealTargets_[next]);
    UnbindTextureUnits(3);
    glUseProgram(0);
    revealIndex_ = next;
    CoolDown(revealWarm_);
}

}  // namespace fx
