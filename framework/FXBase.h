// Base class of every effect built on the framework. An effect declares its
// own parameters in its constructor and, as the constructor's last step,
// hands its fragment shader to SetupEffect; the framework adds its common
// parameters after the effect's and assembles the shader sources.
#pragma once

#include <GL/glew.h>

#include <string>

#include "ffgl/Plugin.h"
#include "framework/gpu/RenderTarget.h"
#include "framework/gpu/RenderTargetPool.h"
#include "framework/gpu/ShaderProgram.h"

namespace fx {

class FXBase : public ffglqs::Effect {
public:
    FXBase();
    ~FXBase() override;

    // Configuration, final once the effect's constructor has returned.
    int AutoMaterial() const { return autoMaterial_; }
    bool Offer3D() const { return offer3D_; }
    bool MotionParams() const { return motionParams_; }
    bool MotionHistory() const { return motionHistory_; }
    bool GenericInertia() const { return genericInertia_; }
    bool BrandOn() const { return brandOn_; }
    bool PreOn() const { return preOn_; }
    bool StateOn() const { return stateOn_; }
    int HistoryFrames() const { return historyFrames_; }
    const std::string& PreSource() const { return preSource_; }
    const std::string& StateSource() const { return stateSource_; }
    // The main source is held once, as the plug-in's fragment shader.
    const std::string& MainSource() const { return GetFragmentShader(); }

    // Memory-pass settings, as the opt-ins left them.
    float PreScale() const { return preScale_; }
    double PreMaxPixels() const { return preMaxPixels_; }
    int PreFixedWidth() const { return preFixedWidth_; }
    int PreFixedHeight() const { return preFixedHeight_; }
    float StateScale() const { return stateScale_; }
    int StateIterations() const { return stateIterations_; }
    float EchoScale() const { return echoScale_; }
    float EchoInterval() const { return echoInterval_; }

    // Values of the frame being rendered (valid during and after Render).
    struct FrameValues {
        GLint hostViewport[4] = {0, 0, 0, 0};
        ffglqs::TextureRecord input;
        float maxUV[2] = {1.0f, 1.0f};
        float renderScale = 1.0f;
        int renderWidth = 0;
        int renderHeight = 0;
        int renderHeightUnclamped = 0;
        bool bigOutput = false;
        GLuint inputPicture = 0;
    };
    const FrameValues& Frame() const { return frame_; }

    // The render scale the "Render_Scale" option asks for at a viewport size,
    // and the render size it gives (at least 16 pixels a side).
    static float RenderScaleFor(int optionIndex, int viewportWidth, int viewportHeight);
    static int RenderSideFor(float scale, int viewportSide);
    // Height of the analysis field grid for a viewport (the grid is always
    // 480 texels wide).
    static int FieldHeightFor(int viewportWidth, int viewportHeight);
    static constexpr int kFieldWidth = 480;

    // Read-only views for diagnostics and tests.
    const RenderTarget& MaskFieldTarget() const { return maskFieldTargets_[fieldIndex_]; }
    const RenderTarget& MaskRawTarget() const { return maskRawTarget_; }
    const RenderTarget& MotionFieldTarget() const { return motionTargets_[motionIndex_]; }
    const RenderTarget& RevealFieldTarget() const { return revealTargets_[revealIndex_]; }
    const RenderTarget& PhysFieldTarget() const { return physTargets_[physIndex_]; }
    const RenderTarget& SpringTarget() const { return springTargets_[physIndex_]; }
    const RenderTarget& InertiaTarget() const { return inertiaTarget_; }
    const RenderTarget& StabilisedInput() const { return stabInputTargets_[stabIndex_]; }
    const PoolSlot& ScaleTarget() const { return scaleTarget_; }
    int FieldHeight() const { return fieldHeight_; }
    float FieldDt() const { return fieldDt_; }
    float EdgeAmin() const { return edgeAmin_; }
    float BarCount() const { return barCount_; }
    bool CopyFailed() const { return copyFailed_; }

protected:
    // Hands the effect's shader to the framework. scopeKind: 0 an effect on a
    // person keyed by alpha, 1 keyed by luma, 2 a full-frame effect. Call
    // exactly once, last in the effect's constructor.
    void SetupEffect(const std::string& source, bool offer3D, int autoMaterial, int scopeKind);

    // Opt-ins for effect memory; call before SetupEffect.
    // A pre-pass drawn smaller (scale of the render size, capped at a pixel
    // budget, or a fixed size when fixedWidth > 0) and sampled as preTex.
    void EnablePre(float scale = 0.5f, double maxPixels = 1036800.0, int fixedWidth = 0,
                   int fixedHeight = 0);
    // State passes carrying memory between frames, sampled as stateTex.
    void EnableState(float scale = 1.0f, int iterations = 1);
    // Up to four past input frames, sampled as echoTex0..3.
    void EnableHistory(int frames, float scale = 0.5f, float interval = 0.1f);

    // Effect hooks, all empty here.
    // With the main program current and every framework binding set, just
    // before the main pass draws: bind extra uniforms or textures.
    virtual void BeforeMainPass() {}
    // Right after the main pass has drawn, before framework units are unbound.
    virtual void AfterMainPass() {}
    // Once per frame after the analysis passes, with the host viewport back.
    virtual void AfterAnalysis() {}
    // Only when a brand kit is bound: receives the main program.
    virtual void BindBrand(GLuint program) { (void)program; }
    virtual void UnbindBrand() {}

    // Framework overrides of the plug-in hooks.
    uint32_t Init() override;
    uint32_t Render(const ffglqs::FrameData& frame) override;
    void Clean() override;

private:
    // Analysis stages, in frame order.
    bool EnsureFieldTargets(int width, int height);
    void ComputeEdgeResponse();
    void StabiliseInput();
    void UpdateRevealField();
    void BuildMaskField(GLuint inputTexture, float maskMode, float lumaKey);
    void StabiliseMaskField();
    void UpdateMotionField(GLuint inputTexture, float sens, float decay);
    // Per-frame fade of the motion and reveal trails.
    float MotionDecay() const;
    void StepPhysics(double hostTime, float inertia);
    void BuildInertiaField(int viewportWidth, int viewportHeight);

    // Main pass and output.
    void ChooseRenderSize();
    void AdvanceBarCounter();
    void RunMainPass(const RenderTarget* intermediate);
    void CopyToHost(const RenderTarget& source);

    // A draw of the screen quad with `program` into `target` at its size.
    void DrawInto(const RenderTarget& target);
    float ParamValue(const char* name, float fallback) const;
    static float Warm(int counter) { return counter <= 0 ? 1.0f : 0.0f; }
    static void CoolDown(int& counter) {
        if (counter > 0) --counter;
    }

    FrameValues frame_;

    // Programs of the initialisation hook, then those made on first need.
    ShaderProgram maskProgram_;
    ShaderProgram blurProgram_;
    ShaderProgram motionProgram_;
    ShaderProgram physProgram_;
    ShaderProgram stabInputProgram_;
    ShaderProgram stabFieldProgram_;
    ShaderProgram inertiaProgram_;
    ShaderProgram revealProgram_;
    ShaderProgram copyProgram_;
    bool revealFailed_ = false;
    bool copyFailed_ = false;

    // Field grid (480 x fieldHeight_), made by EnsureFieldTargets.
    int fieldWidth_ = 0;  // 0 until the whole set exists
    int fieldHeight_ = 0;
    RenderTarget maskRawTarget_;
    RenderTarget maskBlurTarget_;
    RenderTarget maskFieldTargets_[2];
    int fieldIndex_ = 0;
    int fieldWarm_ = 2;
    RenderTarget motionTargets_[2];
    int motionIndex_ = 0;
    int motionWarm_ = 2;
    RenderTarget physTargets_[2];
    RenderTarget springTargets_[2];
    int physIndex_ = 0;
    int physWarm_ = 2;
    RenderTarget inertiaTarget_;
    double fieldTime_ = -1.0;
    float fieldDt_ = 1.0f / 60.0f;

    // Input stabilisation and the motion reveal.
    RenderTarget stabInputTargets_[2];
    int stabIndex_ = 0;
    int stabWidth_ = 0;
    int stabHeight_ = 0;
    int stabWarm_ = 2;
    bool stabActive_ = false;
    bool revealActive_ = false;
    bool revealWanted_ = false;  // this frame
    RenderTarget revealTargets_[2];
    int revealIndex_ = 0;
    int revealWarm_ = 2;
    float edgeAmin_ = 1.0f;
    float edgeSmooth_ = 0.0f;

    // Render scale and beat.
    PoolSlot scaleTarget_;
    int scaleWidth_ = 0;
    int scaleHeight_ = 0;
    float barCount_ = 0.0f;
    float lastBarPhase_ = 0.0f;

    int autoMaterial_ = 0;
    bool offer3D_ = false;
    bool motionParams_ = false;
    bool motionHistory_ = false;
    bool genericInertia_ = false;
    bool brandOn_ = false;
    bool preOn_ = false;
    bool stateOn_ = false;
    int historyFrames_ = 0;
    std::string preSource_;
    std::string stateSource_;

    float preScale_ = 0.5f;
    double preMaxPixels_ = 1036800.0;
    int preFixedWidth_ = 0;
    int preFixedHeight_ = 0;
    float stateScale_ = 1.0f;
    int stateIterations_ = 1;
    float echoScale_ = 0.5f;
    float echoInterval_ = 0.1f;
};

}  // namespace fx
