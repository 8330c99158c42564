/*
 * Builds an effect's fixed make-up: the table of frame stages, its configuration, its parameters
 * and its shader sources. The constructor fills the table, whose rows point at stages this object
 * owns. The Enable calls just record choices in the configuration; SetupEffect then turns that
 * configuration, the effect's own parameters and its shader text into the final parameter list and
 * sources. The frame code later walks the same table and reads the same configuration.
 */
#include "framework/FXBase.h"

#include <algorithm>
#include <stdexcept>

#include "framework/ShaderAssembly.h"
#include "framework/TextureUnits.h"
#include "framework/analysis/Reveal.h"

namespace fx {

FXBase::FXBase()
    : stages_{
          {"input stabilisation", Pass::kStab, &stabilisation_},
          FieldStage<Reveal>(
              "motion reveal", Pass::kStab, "revealField",
              [](Reveal& reveal, const FrameAnalysis& frame, const FrameSettings& settings) {
                  // A higher sensitivity lowers this argument: 0 passes 0.14, 0.5 passes 0.085 and
                  // 1 passes 0.03.
                  return reveal.Update(settings.revealWanted, frame.stabilised,
                                       0.14f - 0.11f * settings.motionSens, frame.trailDecay);
              },
              Quad()),
          {"mask field", Pass::kFields, &maskField_},
          {"physics", Pass::kFields, &physics_},
          {"effect memory", Pass::kHist, &memory_},
          {"scaled output", Pass::kBlit, &scaledOutput_},
          {"debris", Pass::kDebris, &debris_},
      },
      perfMonitor_(GetPluginName()) {
    // Rows with a null field take no unit of their own, so they are not counted. Throwing here
    // stops the instance from being constructed at all.
    if (std::count_if(stages_.begin(), stages_.end(), [](const StageEntry& e) { return e.field; }) >
        kMaxFieldStages)
        throw std::logic_error("more field stages than texture units for them");
    diagnostics::PassTimers::Process().NameSlots(PassNames());
}
FXBase::~FXBase() = default;

void FXBase::EnablePre(float scale, double maxPixels, int fixedWidth, int fixedHeight) {
    config_.preOn = true;
    config_.preScale = scale;
    // A zero, negative or tiny budget is raised to 4096 pixels, the area of a 64 x 64 picture.
    config_.preMaxPixels = std::max(maxPixels, 4096.0);
    // A fixed size needs both sides; half of one is none.
    const bool fixed = fixedWidth > 0 && fixedHeight > 0;
    config_.preFixedWidth = fixed ? fixedWidth : 0;
    config_.preFixedHeight = fixed ? fixedHeight : 0;
}

void FXBase::EnableState(float scale, int iterations) {
    config_.stateOn = true;
    config_.stateScale = scale;
    // Zero or a negative count still means one pass.
    config_.stateIterations = std::max(iterations, 1);
}

void FXBase::EnableHistory(int frames, float scale, float interval) {
    // A request for 6 keeps 4; 0 or less keeps none, and the frame then skips the capture.
    config_.historyFrames = std::clamp(frames, 0, 4);
    config_.echoScale = scale;
    config_.echoInterval = interval;
}

// The inertia choice is a plain text search, so either word counts even inside a shader comment.
void FXBase::SetupEffect(const std::string& source, bool offer3D, int autoMaterial,
                         int scopeKind) {
    config_.autoMaterial = std::clamp(autoMaterial, 0, kDebrisMaterialCount - 1);
    const std::string effectSource = source;

    // An effect that drives motion itself declares its own "Motion_Sens";
    // otherwise the framework offers the motion reveal.
    config_.motionParams = !GetParam("Motion_Sens");
    // GetParam sees just the effect's own parameters here, because the framework's rows are added
    // further down.
    config_.motionHistory = config_.motionParams;

    // An effect that reads the body velocity or the inertia itself places
    // the motion where it wants; any other effect is moved as a whole.
    config_.genericInertia = effectSource.find("bodyVel") == std::string::npos &&
                      effectSource.find("inertia") == std::string::npos;

    config_.offer3D = offer3D;
    for (const FrameworkParam& row : FrameworkParamTable()) {
        const bool offered = row.offered == FrameworkParam::Offered::kAlways ||
                             (row.offered == FrameworkParam::Offered::kMotion && config_.motionParams) ||
                             (row.offered == FrameworkParam::Offered::k3D && offer3D);
        if (offered) AddParam(row.Create(scopeKind));
    }

    for (const auto& param : GetParams()) {
        // Works on a copy: GetParam still needs "Motion_Sens", while the display name becomes
        // "Motion Sens".
        std::string shown = param->GetName();
        std::replace(shown.begin(), shown.end(), '_', ' ');
        param->SetDisplayName(shown);
    }

    ShaderSwitches switches;
    switches.genericInertia = config_.genericInertia;
    switches.make3D = config_.offer3D;
    switches.motionReveal = config_.motionParams;
    switches.brand = config_.brandOn;
    std::vector<std::string> fields;
    // Table order matters: RunFieldStages numbers the outputs by the same walk.
    for (const StageEntry& entry : stages_)
        if (entry.field) fields.push_back(entry.field);
    SetFragmentShader(AssembleMainSource(effectSource, switches, fields));
    // The switch is read once, here, so turning the pre-pass on later would leave it without a
    // source.
    if (config_.preOn)
        config_.preSource = AssemblePassSource(effectSource, PassKind::kPre, fields);
    if (config_.stateOn)
        config_.stateSource = AssemblePassSource(effectSource, PassKind::kState, fields);
    // Every parameter is declared now.
    params_.Find(GetParams());
}

}  // namespace fx
