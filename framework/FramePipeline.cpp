// The frame: analysis of the host's picture, the effect's main pass and the
// output into the host's framebuffer, leaving the host's GL state as found.
#include <algorithm>
#include <cmath>
#include <string>

#include "framework/FXBase.h"
#include "framework/gpu/TextureUnits.h"
#include "framework/shaders/ShaderTexts.h"

namespace fx {

namespace {

// The main pass never exceeds the pixel count of a 3840 x 2160 picture by
// more than the dead band below.
constexpr double kMaxRenderPixels = 3840.0 * 2160.0;
constexpr float kAutoScaleDeadBand = 0.92f;
constexpr int kMinRenderSide = 16;
constexpr double kBigOutputPixels = 4000000.0;

// Texture units of the main pass; the memory passes use the same ones.
enum Unit : int {
    kUnitInput = 0,
    kUnitMaskField = 1,
    kUnitMotionField = 3,
    kUnitPre = 4,
    kUnitPhysField = 5,
    kUnitRevealField = 6,
    kUnitState = 8,
    kUnitEcho0 = 9,
    kUnitInertiaField = 15,
};
constexpr int kMainPassUnits[] = {4, 8, 9, 10, 11, 12, 5, 6, 15, 3, 1, 0};


}  // namespace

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

void FXBase::ChooseRenderSize() {
    // A missing "Render_Scale" reads as "Auto".
    const int index = static_cast<int>(std::lround(ParamValue("Render_Scale", 0.0f)));
    const int width = frame_.hostViewport[2];
    const int height = frame_.hostViewport[3];
    frame_.renderScale = RenderScaleFor(index, width, height);
    frame_.renderWidth = RenderSideFor(frame_.renderScale, width);
    frame_.renderHeightUnclamped = static_cast<int>(std::lround(height * frame_.renderScale));
    frame_.renderHeight = RenderSideFor(frame_.renderScale, height);
    frame_.bigOutput = GenericInertia() && static_cast<double>(frame_.renderWidth) *
                                                   frame_.renderHeight > kBigOutputPixels;
}

void FXBase::AdvanceBarCounter() {
    const float phase = GetBarPhase();
    if (phase < lastBarPhase_ - 0.5f) barCount_ += 1.0f;
    lastBarPhase_ = phase;
}

void FXBase::DrawInto(const RenderTarget& target) {
    ScopedDrawTarget bind(target);
    glViewport(0, 0, target.Width(), target.Height());
    Quad().Draw();
}

uint32_t FXBase::Render(const ffglqs::FrameData& frameData) {
    // 1-2. The host's input; a frame without one changes nothing.
    if (frameData.inputs.empty() || !frameData.inputs[0]) return ffgl::kFail;
    const ffglqs::TextureRecord& input = *frameData.inputs[0];
    if (input.hardwareWidth == 0 || input.hardwareHeight == 0) return ffgl::kFail;
    frame_.input = input;
    frame_.maxUV[0] = static_cast<float>(input.width) / static_cast<float>(input.hardwareWidth);
    frame_.maxUV[1] = static_cast<float>(input.height) / static_cast<float>(input.hardwareHeight);
    frame_.inputPicture = input.handle;

    // 3. The field grid follows the viewport the host gave at initialisation
    // or resize; without it the frame cannot be analysed.
    const ffglqs::Viewport& viewport = GetViewport();
    if (!EnsureFieldTargets(kFieldWidth, FieldHeightFor(viewport.width, viewport.height)))
        return ffgl::kFail;

    // 4. What the mask pass keys on.
    const float maskMode =
        ParamValue("Scope", 1.0f) < 0.5f ? 2.0f : ParamValue("Mask_Source", 0.0f);
    const float lumaKey = ParamValue("Luma_Key", 0.12f);

    // 5-7. The host's viewport, restored after every stage; the render size.
    glGetIntegerv(GL_VIEWPORT, frame_.hostViewport);
    ChooseRenderSize();

    // 8-9. Pass timer "stab": input stabilisation and the motion reveal.
    ComputeEdgeResponse();
    StabiliseInput();

    // 10-11. Pass timer "fields": the analysis fields. Stages before the
    // physics step use the frame interval measured on the previous frame.
    BuildMaskField(frame_.inputPicture, maskMode, lumaKey);
    StabiliseMaskField();
    if (MotionHistory())
        UpdateMotionField(frame_.inputPicture, ParamValue("Motion_Sens", 0.6f), MotionDecay());
    const float inertia = ParamValue("Inertia", 1.0f);
    StepPhysics(GetHostTime(), inertia);
    if (GenericInertia() && inertia > 0.0f)
        BuildInertiaField(frame_.hostViewport[2], frame_.hostViewport[3]);

    // 12.
    glViewport(frame_.hostViewport[0], frame_.hostViewport[1], frame_.hostViewport[2],
               frame_.hostViewport[3]);
    AfterAnalysis();

    // 13-16. Pass timers "hist", "pre", "state": effect memory is not run by
    // any effect of this plug-in; the bar counter feeds beatClock.
    AdvanceBarCounter();

    // 17. Pass timer "main": choose the main target. Debris is not built,
    // so the main pass draws either into the scale target or the host's.
    const RenderTarget* intermediate = nullptr;
    scaleWidth_ = scaleHeight_ = 0;
    if (frame_.renderScale < 0.999f) {
        if (!copyProgram_.Ready() && !copyFailed_)
            copyFailed_ = !copyProgram_.Compile(kFullScreenVS, "", kCopyFS);
        if (copyProgram_.Ready() &&
            AcquirePooledTarget(scaleTarget_, frame_.renderWidth, frame_.renderHeight)) {
            intermediate = scaleTarget_.Target();
            scaleWidth_ = frame_.renderWidth;
            scaleHeight_ = frame_.renderHeight;
        }
    }
    if (intermediate) {
        ScopedDrawTarget bind(*intermediate);
        glViewport(0, 0, intermediate->Width(), intermediate->Height());
        ClearToTransparent();
        RunMainPass(intermediate);
        // 18. Leaving the scope binds the host's framebuffer again.
    } else {
        RunMainPass(nullptr);
    }

    // 19. Pass timer "blit": the output copy. 20. "debris": not built.
    if (intermediate) CopyToHost(*intermediate);

    // 21-22.
    glActiveTexture(GL_TEXTURE0);
    glViewport(frame_.hostViewport[0], frame_.hostViewport[1], frame_.hostViewport[2],
               frame_.hostViewport[3]);
    return ffgl::kSuccess;
}

void FXBase::RunMainPass(const RenderTarget* intermediate) {
    ShaderProgram& program = MainProgram();
    glUseProgram(program.Name());

    BindTextureUnit(kUnitInput, frame_.inputPicture);
    program.SetInt("inputTexture", kUnitInput);
    program.SetVec2("maxUV", frame_.maxUV[0], frame_.maxUV[1]);
    program.SetVec2("fieldTexel", 1.0f / kFieldWidth, 1.0f / fieldHeight_);
    if (intermediate)
        program.SetVec2("resolution", static_cast<float>(intermediate->Width()),
                        static_cast<float>(intermediate->Height()));
    BindTextureUnit(kUnitMaskField, maskFieldTargets_[fieldIndex_].Texture());
    program.SetInt("maskField", kUnitMaskField);
    program.SetFloat("beatClock", barCount_ + GetBarPhase());
    if (MotionHistory()) {
        BindTextureUnit(kUnitMotionField, motionTargets_[motionIndex_].Texture());
        program.SetInt("motionField", kUnitMotionField);
    }
    BindTextureUnit(kUnitPhysField, physTargets_[physIndex_].Texture());
    program.SetInt("physField", kUnitPhysField);
    if (GenericInertia()) {
        BindTextureUnit(kUnitInertiaField, inertiaTarget_.Texture());
        program.SetInt("inertiaField", kUnitInertiaField);
    }
    // Without a reveal field the sampler reads its empty unit (zeros).
    if (MotionParams() && revealTargets_[revealIndex_].Exists())
        BindTextureUnit(kUnitRevealField, revealTargets_[revealIndex_].Texture());
    program.SetInt("revealField", kUnitRevealField);
    // Samplers of memory passes this effect does not use point at their own
    // empty units, never at another texture.
    program.SetInt("preTex", kUnitPre);
    program.SetInt("stateTex", kUnitState);
    static const std::string kEchoSamplers[] = {"echoTex0", "echoTex1", "echoTex2", "echoTex3"};
    for (int i = 0; i < 4; ++i) program.SetInt(kEchoSamplers[i], kUnitEcho0 + i);

    if (BrandOn()) BindBrand(program.Name());
    BeforeMainPass();
    Quad().Draw();
    AfterMainPass();
    if (BrandOn()) UnbindBrand();

    for (int unit : kMainPassUnits) BindTextureUnit(unit, 0);
    glUseProgram(0);
}

void FXBase::CopyToHost(const RenderTarget& source) {
    glViewport(frame_.hostViewport[0], frame_.hostViewport[1], frame_.hostViewport[2],
               frame_.hostViewport[3]);
    glUseProgram(copyProgram_.Name());
    BindTextureUnit(0, source.Texture());
    copyProgram_.SetInt("src", 0);
    Quad().Draw();
    BindTextureUnit(0, 0);
    glUseProgram(0);
}

}  // namespace fx
