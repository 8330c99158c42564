// The frame: analysis of the host's picture, the effect's main pass and the
// output into the host's framebuffer. The host call's state guard puts the
// host's GL state back, so the stages restore nothing themselves.
#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "framework/FXBase.h"
#include "framework/TextureUnits.h"
#include "gpu/HostState.h"
#include "gpu/Limits.h"

namespace fx {

namespace {

// The main pass never exceeds the pixel count of a 3840 x 2160 picture by
// more than the dead band below.
constexpr double kMaxRenderPixels = 3840.0 * 2160.0;
constexpr float kAutoScaleDeadBand = 0.92f;
constexpr int kMinRenderSide = 16;

}  // namespace

uint32_t FXBase::Render(const ffglqs::FrameData& frameData) {
    // A frame without the host's picture changes nothing.
    if (frameData.inputs.empty() || !frameData.inputs[0]) {
        Refusals().Note(ffgl::Refusal::kInput, "frame refused: no input picture");
        return ffgl::kFail;
    }
    const ffglqs::TextureRecord& input = *frameData.inputs[0];
    const GLint* hostViewport = HostState().Viewport();
    if (!gpu::CurrentLimits().FitsViewport(hostViewport[2], hostViewport[3])) {
        Refusals().Note(ffgl::Refusal::kSize, "frame refused: viewport " +
                                            std::to_string(hostViewport[2]) + "x" +
                                            std::to_string(hostViewport[3]) +
                                            " is empty or beyond what this context can draw");
        return ffgl::kFail;
    }

    // The field grid follows the viewport the host gave at initialisation or
    // resize; without it the frame cannot be analysed.
    const ffglqs::Viewport& viewport = GetViewport();
    const FieldGrid grid = FieldGrid::ForViewport(viewport.width, viewport.height);
    if (!EnsureFieldGrid(grid)) {
        Refusals().Note(ffgl::Refusal::kResources, "frame refused: the " + std::to_string(grid.width) +
                                                 "x" + std::to_string(grid.height) +
                                                 " analysis fields could not be made");
        return ffgl::kFail;
    }
    BeginFrame(input);
    perfMonitor_.BeginPerfFrame();
    // A frame that leaves early must not leave a timer query running.
    const diagnostics::PassTimerFrameScope timedFrame(diagnostics::PassTimers::Process());

    // Input stabilisation and the motion reveal. They and the field passes
    // before the physics step use the previous frame's interval.
    BeginPass(Pass::kStab);
    const bool person = ParamValue("Scope", 1.0f) >= 0.5f;
    const bool revealWanted = config_.motionParams && ParamValue("Motion_Mode", 0.0f) > 0.5f &&
                              ParamValue("Motion", 1.0f) > 0.001f;
    const int renderSize[2] = {frame_.renderWidth, frame_.renderHeight};
    const StabilisedInput stabilised = stabilisation_.StabiliseInput(
        (person && frame_.edge.smooth > 0.001f) || revealWanted, input, frame_.maxUV, renderSize,
        frame_.renderScale < 0.999f, frame_.edge.amin);
    const float sens = std::clamp(ParamValue("Motion_Sens", 0.6f), 0.0f, 1.0f);
    // "Motion_Decay" is the retention per frame at 60 fps.
    const float trailDecay = static_cast<float>(
        std::pow(std::clamp(static_cast<double>(ParamValue("Motion_Decay", 0.92f)), 0.0, 0.999),
                 60.0 * physics_.FieldDt()));
    motion_.UpdateReveal(revealWanted, stabilised, 0.14f - 0.11f * sens, trailDecay);
    frame_.inputPicture = stabilised.ran ? stabilised.picture->Texture() : input.handle;

    // The analysis fields.
    BeginPass(Pass::kFields);
    const MaskKey key{person ? ParamValue("Mask_Source", 0.0f) : 2.0f,
                      ParamValue("Luma_Key", 0.12f)};
    const gpu::RenderTarget& rawMask = maskField_.Build(frame_.inputPicture, frame_.maxUV, key);
    const gpu::RenderTarget& mask =
        stabilisation_.StabiliseMaskField(rawMask, frame_.edge.FieldAmin());
    if (config_.motionHistory) motion_.UpdateField(frame_.inputPicture, frame_.maxUV, sens, trailDecay);
    // The spring's driving force is tuned for 0..2; beyond, half floats
    // overflow.
    const float inertia = std::clamp(ParamValue("Inertia", 1.0f), 0.0f, 2.0f);
    physics_.Step(mask.Texture(), GetHostTime(), inertia);
    // Effects moved as a whole read the displacement low-passed once per
    // frame, at every output size.
    if (config_.genericInertia && inertia > 0.0f)
        physics_.BuildInertiaField(mask.Texture(),
                                   static_cast<float>(frame_.hostViewport[3]) /
                                       static_cast<float>(std::max(frame_.hostViewport[2], 1)));
    HostState().BindHostFramebuffer();
    AfterAnalysis();

    AdvanceBarCounter();
    RunEffectMemory();

    // The main pass: into the debris output target when the debris runs,
    // else into the scaled intermediate when the render is scaled down, else
    // straight into the host's framebuffer. A debris frame that cannot be
    // readied goes the way of a frame without debris.
    BeginPass(Pass::kMain);
    const gpu::RenderTarget* debrisTarget =
        Debris::Wanted(ParamValue("Material", 0.0f), ParamValue("Debris", 0.0f))
            ? debris_.Setup(frame_.renderWidth, frame_.renderHeight)
            : nullptr;
    const gpu::RenderTarget* intermediate =
        debrisTarget                  ? debrisTarget
        : frame_.renderScale < 0.999f ? scaledOutput_.Begin(frame_.renderWidth, frame_.renderHeight)
                                      : nullptr;
    RunMainPass(intermediate);

    // The output copy, or the debris pieces and the final composite.
    if (debrisTarget) {
        BeginPass(Pass::kDebris);
        debris_.Run(DebrisInputsOfFrame(), HostState());
    } else if (intermediate) {
        BeginPass(Pass::kBlit);
        scaledOutput_.CopyToHost(HostState());
    }

    EndFrame();
    return ffgl::kSuccess;
}

float FXBase::ParamValue(const char* name, float fallback) const {
    const auto param = GetParam(name);
    return param ? param->GetValue() : fallback;
}

float FXBase::RenderScaleFor(int optionIndex, int viewportWidth, int viewportHeight) {
    switch (optionIndex) {
        case 1: return 1.0f;
        case 2: return 0.75f;
        case 3: return 0.5f;
        default: break;
    }
    const double pixels = static_cast<double>(viewportWidth) * viewportHeight;
    if (pixels <= 1.0) return 1.0f;
    const float s = static_cast<float>(std::sqrt(kMaxRenderPixels / pixels));
    return s < kAutoScaleDeadBand ? s : 1.0f;
}

int FXBase::RenderSideFor(float scale, int viewportSide) {
    return std::max(kMinRenderSide, static_cast<int>(std::lround(viewportSide * scale)));
}

bool FXBase::EnsureFieldGrid(const FieldGrid& grid) {
    const bool complete = fieldGrid_ == grid && maskField_.HasTargets(grid) &&
                          stabilisation_.HasFieldTargets(grid) &&
                          (!config_.motionHistory || motion_.HasFieldTargets(grid)) &&
                          physics_.HasFieldTargets(grid, config_.genericInertia);
    if (complete) return true;

    // The grid counts only once everything exists; a set left incomplete is
    // made again on the next frame.
    fieldGrid_ = FieldGrid();
    const bool made = maskField_.MakeTargets(grid) && stabilisation_.MakeFieldTargets(grid) &&
                      (!config_.motionHistory || motion_.MakeFieldTargets(grid)) &&
                      physics_.MakeFieldTargets(grid, config_.genericInertia);
    if (made) fieldGrid_ = grid;
    return made;
}

void FXBase::BeginFrame(const ffglqs::TextureRecord& input) {
    frame_.input = input;
    frame_.maxUV[0] = static_cast<float>(input.width) / static_cast<float>(input.hardwareWidth);
    frame_.maxUV[1] = static_cast<float>(input.height) / static_cast<float>(input.hardwareHeight);
    std::copy(HostState().Viewport(), HostState().Viewport() + 4, frame_.hostViewport);

    // A missing "Render_Scale" reads as "Auto".
    const int index = static_cast<int>(std::lround(ParamValue("Render_Scale", 0.0f)));
    const int width = frame_.hostViewport[2];
    const int height = frame_.hostViewport[3];
    frame_.renderScale = RenderScaleFor(index, width, height);
    frame_.renderWidth = RenderSideFor(frame_.renderScale, width);
    frame_.renderHeightUnclamped = static_cast<int>(std::lround(height * frame_.renderScale));
    frame_.renderHeight = RenderSideFor(frame_.renderScale, height);
    frame_.edge = EdgeResponse::For(ParamValue("Edge_Smooth", 0.8f), physics_.FieldDt());
}

DebrisInputs FXBase::DebrisInputsOfFrame() const {
    DebrisInputs in;
    in.dt = physics_.FieldDt();
    in.maskField = stabilisation_.MaskField().Texture();
    in.motionField = config_.motionHistory ? motion_.MotionField().Texture() : 0;
    in.physField = physics_.PhysField().Texture();
    in.amount = ParamValue("Debris", 0.0f);
    in.materialOption = ParamValue("Material", 0.0f);
    in.autoMaterial = config_.autoMaterial;
    in.inertia = ParamValue("Inertia", 1.0f);
    in.collide = ParamValue("Collide", 1.0f);
    in.ground = ParamValue("Ground", 1.0f);
    return in;
}

void FXBase::AdvanceBarCounter() {
    const float phase = GetBarPhase();
    if (phase < lastBarPhase_ - 0.5f) barCount_ += 1.0f;
    lastBarPhase_ = phase;
}

void FXBase::RunEffectMemory() {
    MemoryInputs in;
    in.viewportWidth = frame_.hostViewport[2];
    in.viewportHeight = frame_.hostViewport[3];
    in.renderWidth = frame_.renderWidth;
    in.renderHeight = frame_.renderHeight;
    in.renderHeightUnclamped = frame_.renderHeightUnclamped;
    in.inputPicture = frame_.inputPicture;
    std::copy(frame_.maxUV, frame_.maxUV + 2, in.maxUV);
    in.fieldTexel[0] = 1.0f / static_cast<float>(fieldGrid_.width);
    in.fieldTexel[1] = 1.0f / static_cast<float>(fieldGrid_.height);
    in.beatClock = barCount_ + GetBarPhase();
    in.maskField = stabilisation_.MaskField().Texture();
    in.motionField = config_.motionHistory ? motion_.MotionField().Texture() : 0;
    in.physField = physics_.PhysField().Texture();
    in.hostTime = GetHostTime();

    bool drewElsewhere = false;
    if (config_.historyFrames > 0) {
        BeginPass(Pass::kHist);
        const auto delay = GetParam("Delay");
        drewElsewhere |= memory_.CaptureHistory(
            in, delay ? std::optional<float>(delay->GetValue()) : std::nullopt);
    }
    if (config_.preOn) {
        BeginPass(Pass::kPre);
        drewElsewhere |= memory_.RunPrePass(in, GetFrameUniforms());
    }
    if (config_.stateOn) {
        BeginPass(Pass::kState);
        drewElsewhere |= memory_.RunStatePasses(in, GetFrameUniforms());
    }
    // The main pass may draw straight into the host's picture.
    if (drewElsewhere) HostState().BindHostFramebuffer();
}

void FXBase::RunMainPass(const gpu::RenderTarget* intermediate) {
    gpu::ShaderProgram& program =
        intermediate ? UseMainProgram(static_cast<float>(intermediate->Width()),
                                      static_cast<float>(intermediate->Height()))
                     : UseMainProgram();

    gpu::BindTextureUnit(kUnitInput, frame_.inputPicture);
    program.SetInt("inputTexture", kUnitInput);
    program.SetVec2("maxUV", frame_.maxUV[0], frame_.maxUV[1]);
    program.SetVec2("fieldTexel", 1.0f / static_cast<float>(fieldGrid_.width),
                    1.0f / static_cast<float>(fieldGrid_.height));
    gpu::BindTextureUnit(kUnitMaskField, stabilisation_.MaskField().Texture());
    program.SetInt("maskField", kUnitMaskField);
    program.SetFloat("beatClock", barCount_ + GetBarPhase());
    if (config_.motionHistory) {
        gpu::BindTextureUnit(kUnitMotionField, motion_.MotionField().Texture());
        program.SetInt("motionField", kUnitMotionField);
    }
    gpu::BindTextureUnit(kUnitPhysField, physics_.PhysField().Texture());
    program.SetInt("physField", kUnitPhysField);
    if (config_.genericInertia) {
        // The wrapper reads the displacement low-passed for the whole frame
        // at every output size; effects reading fxInertiaPre see it so.
        gpu::BindTextureUnit(kUnitInertiaField, physics_.InertiaField().Texture());
        program.SetInt("inertiaField", kUnitInertiaField);
        program.SetFloat("fxInertiaPre", 1.0f);
    }
    // Without a reveal field the sampler reads its empty unit (zeros).
    if (config_.motionParams && motion_.RevealField())
        gpu::BindTextureUnit(kUnitRevealField, motion_.RevealField()->Texture());
    program.SetInt("revealField", kUnitRevealField);
    AssignMemorySamplerUnits(program);
    memory_.BindMemoryTextures(program, GetHostTime());

    if (config_.brandOn) BindBrand(program.Name());
    BeforeMainPass();
    Quad().Draw();
    AfterMainPass();
    if (config_.brandOn) UnbindBrand();
}

}  // namespace fx
