// Steadies noisy keys over time: the input picture's alpha at its own
// resolution, and every channel of the mask field. Small changes move a
// fraction of the way per frame, large ones pass at once.
#include <algorithm>
#include <cmath>
#include <string>

#include "framework/FXBase.h"
#include "framework/gpu/TextureUnits.h"
#include "framework/shaders/ShaderTexts.h"

namespace fx {

void FXBase::ComputeEdgeResponse() {
    // "Edge_Smooth" is the share of a small change held back per frame at
    // 60 fps; the previous frame's interval makes it frame-rate independent.
    edgeSmooth_ = ParamValue("Edge_Smooth", 0.8f);
    const double retain = std::pow(0.9 * static_cast<double>(edgeSmooth_), 60.0 * fieldDt_);
    edgeAmin_ = static_cast<float>(1.0 - retain);
}

void FXBase::StabiliseInput() {
    const bool person = ParamValue("Scope", 1.0f) >= 0.5f;
    const bool smoothing = edgeSmooth_ > 0.001f;
    const bool reveal = MotionParams() && ParamValue("Motion_Mode", 0.0f) > 0.5f &&
                        ParamValue("Motion", 1.0f) > 0.001f;
    revealWanted_ = reveal;
    if (!(person && smoothing) && !reveal) {
        stabActive_ = false;
        revealActive_ = false;
        return;
    }
    if (!stabActive_) {
        stabWarm_ = 2;
        revealWarm_ = 2;
    }
    if (reveal && !revealActive_) revealWarm_ = 2;
    revealActive_ = reveal;
    stabActive_ = true;

    // The stabilised picture covers the whole host texture; at a reduced
    // render scale nothing finer than the render size is needed.
    int w = std::max<int>(1, static_cast<int>(frame_.input.hardwareWidth));
    int h = std::max<int>(1, static_cast<int>(frame_.input.hardwareHeight));
    if (frame_.renderScale < 0.999f) {
        w = std::min(w, frame_.renderWidth);
        h = std::min(h, frame_.renderHeight);
    }
    if (w != stabWidth_ || h != stabHeight_ || !stabInputTargets_[0].Exists() ||
        !stabInputTargets_[1].Exists()) {
        for (RenderTarget& target : stabInputTargets_) target.Release();
        for (RenderTarget& target : revealTargets_) target.Release();
        stabWidth_ = w;
        stabHeight_ = h;
        stabWarm_ = 2;
        revealWarm_ = 2;
        if (!stabInputTargets_[0].Create(w, h, GL_RGBA8) ||
            !stabInputTargets_[1].Create(w, h, GL_RGBA8))
            return;  // tried again next frame; this frame uses the host's picture
    }

    bool runReveal = false;
    if (reveal) {
        if (!revealProgram_.Ready() && !revealFailed_)
            revealFailed_ = !revealProgram_.Compile(kFullScreenVS, "", kRevealFS);
        if (revealProgram_.Ready() && !revealTargets_[0].Exists()) {
            revealWarm_ = 2;
            if (!revealTargets_[0].Create(w, h, GL_RGBA8) ||
                !revealTargets_[1].Create(w, h, GL_RGBA8)) {
                for (RenderTarget& target : revealTargets_) target.Release();
            }
        }
        runReveal = revealProgram_.Ready() && revealTargets_[0].Exists() &&
                    revealTargets_[1].Exists();
    }

    const int next = stabIndex_ ^ 1;
    glUseProgram(stabInputProgram_.Name());
    BindTextureUnit(0, frame_.inputPicture);
    BindTextureUnit(1, stabInputTargets_[stabIndex_].Texture());
    stabInputProgram_.SetInt("inputTexture", 0);
    stabInputProgram_.SetInt("prevTex", 1);
    stabInputProgram_.SetFloat("amin", edgeAmin_);
    stabInputProgram_.SetFloat("warm", Warm(stabWarm_));
    DrawInto(stabInputTargets_[next]);
    UnbindTextureUnits(2);
    glUseProgram(0);
    stabIndex_ = next;
    CoolDown(stabWarm_);

    if (runReveal) UpdateRevealField();
    frame_.inputPicture = stabInputTargets_[stabIndex_].Texture();
}

void FXBase::StabiliseMaskField() {
    const int next = fieldIndex_ ^ 1;
    glUseProgram(stabFieldProgram_.Name());
    BindTextureUnit(0, maskRawTarget_.Texture());
    BindTextureUnit(1, maskFieldTargets_[fieldIndex_].Texture());
    stabFieldProgram_.SetInt("curTex", 0);
    stabFieldProgram_.SetInt("prevTex", 1);
    stabFieldProgram_.SetFloat("amin", edgeSmooth_ > 0.001f ? edgeAmin_ : 1.0f);
    stabFieldProgram_.SetFloat("warm", Warm(fieldWarm_));
    DrawInto(maskFieldTargets_[next]);
    UnbindTextureUnits(2);
    glUseProgram(0);
    fieldIndex_ = next;
    CoolDown(fieldWarm_);
}

}  // namespace fx
