#include "framework/FrameworkParams.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace fx {

namespace {

const ffglqs::Param* Named(const ffglqs::ParamList& params, const char* name) {
    for (const auto& param : params)
        if (param->GetName() == name) return param.get();
    return nullptr;
}

// A parameter the effect may not declare reads as 0; the frame uses none of
// those unless the effect declared it.
float ValueOf(const ffglqs::Param* param) { return param ? param->GetValue() : 0.0f; }

}  // namespace

void FrameworkParams::Find(const ffglqs::ParamList& params) {
    scope_ = Named(params, "Scope");
    motionMode_ = Named(params, "Motion_Mode");
    motion_ = Named(params, "Motion");
    motionSens_ = Named(params, "Motion_Sens");
    motionDecay_ = Named(params, "Motion_Decay");
    maskSource_ = Named(params, "Mask_Source");
    lumaKey_ = Named(params, "Luma_Key");
    inertia_ = Named(params, "Inertia");
    material_ = Named(params, "Material");
    debris_ = Named(params, "Debris");
    collide_ = Named(params, "Collide");
    ground_ = Named(params, "Ground");
    renderScale_ = Named(params, "Render_Scale");
    edgeSmooth_ = Named(params, "Edge_Smooth");
    delay_ = Named(params, "Delay");
}

FrameSettings FrameworkParams::Read(const FXConfig& config) const {
    FrameSettings s;
    s.person = ValueOf(scope_) >= 0.5f;
    s.revealWanted = config.motionParams && ValueOf(motionMode_) > 0.5f && ValueOf(motion_) > 0.001f;
    s.motionSens = std::clamp(ValueOf(motionSens_), 0.0f, 1.0f);
    s.motionDecay = std::clamp(static_cast<double>(ValueOf(motionDecay_)), 0.0, 0.999);
    s.maskSource = s.person ? ValueOf(maskSource_) : 2.0f;
    s.lumaKey = ValueOf(lumaKey_);
    s.inertia = std::clamp(ValueOf(inertia_), 0.0f, 2.0f);
    s.material = ValueOf(material_);
    s.debris = ValueOf(debris_);
    s.collide = std::clamp(ValueOf(collide_), 0.0f, 1.0f);
    s.ground = ValueOf(ground_);
    s.renderScaleOption = static_cast<int>(std::lround(ValueOf(renderScale_)));
    s.edgeSmooth = ValueOf(edgeSmooth_);
    if (delay_) s.delay = delay_->GetValue();
    return s;
}

}  // namespace fx
