// The frame: analysis of the host's picture, the effect's main pass and the
// output into the host's framebuffer. The host call's state guard puts the
// host's GL state back, so the stages restore nothing themselves.
#include <algorithm>
#include <cmath>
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
    const gpu::TextureRecord& input = *frameData.inputs[0];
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
    const FrameSettings settings = params_.Read(config_);
    const FrameSizes sizes = SizesOf(settings);
    lastFrame_ = sizes;
    perfMonitor_.BeginPerfFrame();
    // A frame that leaves early must not leave a timer query running.
    const diagnostics::PassTimerFrameScope timedFrame(diagnostics::PassTimers::Process());

    const FrameAnalysis frame = Analyse(input, sizes, settings);
    HostState().BindHostFramebuffer();
    AfterAnalysis();
    RunEffectMemory(sizes, frame, settings);

    // The main pass: into the debris output target when the debris runs,
    // else into the scaled intermediate when the render is scaled down, else
    // straight into the host's framebuffer. A debris frame that cannot be
    // readied goes the way of a frame without debris.
    BeginPass(Pass::kMain);
    const gpu::RenderTarget* debrisTarget =
        Debris::Wanted(settings.material, settings.debris)
            ? debris_.Setup(sizes.renderWidth, sizes.renderHeight)
            : nullptr;
    const gpu::RenderTarget* intermediate =
        debrisTarget                 ? debrisTarget
        : sizes.renderScale < 0.999f ? scaledOutput_.Begin(sizes.renderWidth, sizes.renderHeight)
                                     : nullptr;
    RunMainPass(frame, intermediate);
    lastFieldDt_ = frame.fieldDt;

    // The output copy, or the debris pieces and the final composite.
    if (debrisTarget) {
        BeginPass(Pass::kDebris);
        debris_.Run(frame, settings, config_.autoMaterial, HostState());
    } else if (intermediate) {
        BeginPass(Pass::kBlit);
        scaledOutput_.CopyToHost(HostState());
    }

    EndFrame(sizes);
    return ffgl::kSuccess;
}

FrameAnalysis FXBase::Analyse(const gpu::TextureRecord& input, const FrameSizes& sizes,
                              const FrameSettings& settings) {
    FrameAnalysis frame;
    frame.maxUV[0] = static_cast<float>(input.width) / static_cast<float>(input.hardwareWidth);
    frame.maxUV[1] = static_cast<float>(input.height) / static_cast<float>(input.hardwareHeight);
    frame.hostTime = GetHostTime();

    // Input stabilisation and the motion reveal. They and the field passes
    // before the physics step use the previous frame's interval.
    BeginPass(Pass::kStab);
    const int renderSize[2] = {sizes.renderWidth, sizes.renderHeight};
    frame.stabilised = stabilisation_.StabiliseInput(
        (settings.person && sizes.edge.smooth > 0.001f) || settings.revealWanted, input,
        frame.maxUV, renderSize, sizes.renderScale < 0.999f, sizes.edge.amin);
    frame.inputPicture =
        frame.stabilised.ran ? frame.stabilised.picture->Texture() : input.handle;
    // "Motion_Decay" is the retention per frame at 60 fps.
    frame.trailDecay = static_cast<float>(std::pow(settings.motionDecay, 60.0 * lastFieldDt_));
    RunFieldStages(Pass::kStab, frame, settings);

    // The analysis fields.
    BeginPass(Pass::kFields);
    const MaskFields fields = maskField_.Build(
        frame.inputPicture, frame.maxUV,
        {{settings.maskSource, settings.lumaKey}, sizes.edge.FieldAmin(), settings.motionSens,
         frame.trailDecay});
    frame.maskField = fields.mask;
    frame.motionField = fields.motion;
    const PhysicsStep step = physics_.Step(fields.mask, frame.hostTime, settings.inertia);
    frame.physField = step.field;
    frame.fieldDt = step.dt;
    // Effects moved as a whole read the displacement low-passed once per
    // frame, at every output size.
    if (config_.genericInertia)
        frame.inertiaField = physics_.BuildInertiaField(
            fields.mask,
            static_cast<float>(sizes.hostViewport[3]) /
                static_cast<float>(std::max(sizes.hostViewport[2], 1)),
            settings.inertia);
    frame.fieldTexel[0] = fieldGrid_.TexelX();
    frame.fieldTexel[1] = fieldGrid_.TexelY();
    RunFieldStages(Pass::kFields, frame, settings);
    frame.beatClock = AdvanceBarCounter();
    return frame;
}

void FXBase::RunFieldStages(Pass slot, FrameAnalysis& frame, const FrameSettings& settings) {
    int i = 0;
    for (const StageEntry& entry : stages_) {
        if (!entry.field) continue;
        if (entry.pass == slot) frame.fields[i] = {entry.field, entry.run(frame, settings)};
        ++i;
    }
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
    bool complete = fieldGrid_ == grid;
    for (const StageEntry& entry : stages_)
        complete = complete && entry.stage->HasFieldTargets(grid);
    if (complete) return true;

    // The grid counts only once everything exists; a set left incomplete is
    // made again on the next frame.
    fieldGrid_ = FieldGrid();
    for (const StageEntry& entry : stages_)
        if (!entry.stage->MakeFieldTargets(grid)) return false;
    fieldGrid_ = grid;
    return true;
}

FrameSizes FXBase::SizesOf(const FrameSettings& settings) const {
    FrameSizes sizes;
    std::copy(HostState().Viewport(), HostState().Viewport() + 4, sizes.hostViewport);
    const int width = sizes.hostViewport[2];
    const int height = sizes.hostViewport[3];
    sizes.renderScale = RenderScaleFor(settings.renderScaleOption, width, height);
    sizes.renderWidth = RenderSideFor(sizes.renderScale, width);
    sizes.renderHeightUnclamped = static_cast<int>(std::lround(height * sizes.renderScale));
    sizes.renderHeight = RenderSideFor(sizes.renderScale, height);
    sizes.edge = EdgeResponse::For(settings.edgeSmooth, lastFieldDt_);
    return sizes;
}

float FXBase::AdvanceBarCounter() {
    const float phase = GetBarPhase();
    if (phase < lastBarPhase_ - 0.5f) barCount_ += 1.0f;
    lastBarPhase_ = phase;
    return barCount_ + phase;
}

void FXBase::RunEffectMemory(const FrameSizes& sizes, const FrameAnalysis& frame,
                             const FrameSettings& settings) {
    const SetFrameUniforms setUniforms = [this](gpu::ShaderProgram& program, float width,
                                                float height) {
        GetFrameUniforms().SetOn(program, width, height);
    };
    if (config_.historyFrames > 0) {
        BeginPass(Pass::kHist);
        memory_.CaptureHistory(sizes, frame, settings.delay);
    }
    if (config_.preOn) {
        BeginPass(Pass::kPre);
        memory_.RunPrePass(sizes, frame, setUniforms);
    }
    if (config_.stateOn) {
        BeginPass(Pass::kState);
        memory_.RunStatePasses(sizes, frame, setUniforms);
    }
}

void FXBase::BindMainPassInputs(gpu::ShaderProgram& program, const FrameAnalysis& frame) {
    BindAnalysisFields(program, frame);
    if (frame.inertiaField) {
        // The wrapper reads the displacement low-passed for the whole frame
        // at every output size; effects reading fxInertiaPre see it so.
        gpu::BindTextureUnit(kUnitInertiaField, frame.inertiaField);
        program.SetInt("inertiaField", kUnitInertiaField);
        program.SetFloat("fxInertiaPre", 1.0f);
    }
    memory_.BindMemoryTextures(program, frame.hostTime);
}

void FXBase::RunMainPass(const FrameAnalysis& frame, const gpu::RenderTarget* target) {
    if (target)
        target->BindForDrawing();
    else
        HostState().BindHostFramebuffer();
    gpu::ShaderProgram& program =
        target ? UseMainProgram(static_cast<float>(target->Width()),
                                static_cast<float>(target->Height()))
               : UseMainProgram();
    BindMainPassInputs(program, frame);

    if (config_.brandOn) BindBrand(program.Name());
    BeforeMainPass();
    Quad().Draw();
    AfterMainPass();
    if (config_.brandOn) UnbindBrand();
}

}  // namespace fx
