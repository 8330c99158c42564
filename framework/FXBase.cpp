#include "framework/FXBase.h"

#include <algorithm>

#include "framework/ShaderAssembly.h"

namespace fx {

using ffglqs::ParamOption;
using ffglqs::ParamRange;

namespace {

// "None", "Auto", then the materials in table order.
std::vector<std::string> MaterialLabels() {
    std::vector<std::string> labels = {"None", "Auto"};
    for (const DebrisMaterial& material : kDebrisMaterials) labels.push_back(material.name);
    return labels;
}

}  // namespace

FXBase::FXBase()
    : stabilisation_(Quad()),
      maskField_(Quad(), config_),
      reveal_(Quad()),
      physics_(Quad(), config_),
      memory_(Quad(), config_),
      scaledOutput_(Quad()),
      debris_(Quad()),
      stages_{&stabilisation_, &reveal_, &maskField_, &physics_, &memory_, &scaledOutput_, &debris_},
      perfMonitor_(GetPluginName()) {}
FXBase::~FXBase() = default;

void FXBase::EnablePre(float scale, double maxPixels, int fixedWidth, int fixedHeight) {
    config_.preOn = true;
    config_.preScale = scale;
    config_.preMaxPixels = std::max(maxPixels, 4096.0);
    // A fixed size needs both sides; half of one is none.
    const bool fixed = fixedWidth > 0 && fixedHeight > 0;
    config_.preFixedWidth = fixed ? fixedWidth : 0;
    config_.preFixedHeight = fixed ? fixedHeight : 0;
}

void FXBase::EnableState(float scale, int iterations) {
    config_.stateOn = true;
    config_.stateScale = scale;
    config_.stateIterations = std::max(iterations, 1);
}

void FXBase::EnableHistory(int frames, float scale, float interval) {
    config_.historyFrames = std::clamp(frames, 0, 4);
    config_.echoScale = scale;
    config_.echoInterval = interval;
}

void FXBase::SetupEffect(const std::string& source, bool offer3D, int autoMaterial,
                         int scopeKind) {
    config_.autoMaterial = std::clamp(autoMaterial, 0, 9);
    const std::string effectSource = source;

    // An effect that drives motion itself declares its own "Motion_Sens";
    // otherwise the framework offers the motion reveal.
    if (!GetParam("Motion_Sens")) {
        AddParam(ParamOption::Create("Motion_Mode", {"No Motion", "Motion"}, 0));
        AddParam(ParamRange::Create("Motion", 1.0f, 0.0f, 1.0f));
        AddParam(ParamRange::Create("Motion_Sens", 0.6f, 0.0f, 1.0f));
        AddParam(ParamRange::Create("Motion_Decay", 0.92f, 0.0f, 0.99f));
        config_.motionParams = true;
        config_.motionHistory = true;
    }

    // An effect that reads the body velocity or the inertia itself places
    // the motion where it wants; any other effect is moved as a whole.
    config_.genericInertia = effectSource.find("bodyVel") == std::string::npos &&
                      effectSource.find("inertia") == std::string::npos;

    config_.offer3D = offer3D;
    if (offer3D) AddParam(ParamRange::Create("Studio_3D", 0.0f, 0.0f, 1.0f));

    AddParam(ParamRange::Create("Debris", 0.35f, 0.0f, 1.0f));
    AddParam(ParamRange::Create("Collide", 1.0f, 0.0f, 1.0f));
    AddParam(ParamRange::Create("Ground", 1.0f, 0.0f, 1.0f));
    AddParam(ParamOption::Create("Material", MaterialLabels(), 0));
    AddParam(ParamRange::Create("Edge_Smooth", 0.8f, 0.0f, 1.0f));
    AddParam(ParamRange::Create("Inertia", 1.0f, 0.0f, 2.0f));
    AddParam(ParamOption::Create("Scope", {"Full Frame", "Person"}, scopeKind == 2 ? 0 : 1));
    AddParam(ParamOption::Create("Mask_Source", {"Alpha (WuqAlpha)", "Luma Key"},
                                 scopeKind == 1 ? 1 : 0));
    AddParam(ParamRange::Create("Luma_Key", 0.12f, 0.0f, 1.0f));
    AddParam(ParamOption::Create("Render_Scale", {"Auto", "Full", "75%", "50%"}, 0));

    for (const auto& param : GetParams()) {
        std::string shown = param->GetName();
        std::replace(shown.begin(), shown.end(), '_', ' ');
        param->SetDisplayName(shown);
    }

    ShaderSwitches switches;
    switches.genericInertia = config_.genericInertia;
    switches.make3D = config_.offer3D;
    switches.motionReveal = config_.motionParams;
    switches.brand = config_.brandOn;
    SetFragmentShader(AssembleMainSource(effectSource, switches));
    if (config_.preOn) config_.preSource = AssemblePassSource(effectSource, PassKind::kPre);
    if (config_.stateOn) config_.stateSource = AssemblePassSource(effectSource, PassKind::kState);
    // Every parameter is declared now.
    params_.Find(GetParams());
}

}  // namespace fx
