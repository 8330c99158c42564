// Base class of every effect built on the framework. An effect declares its
// own parameters in its constructor and, as the constructor's last step,
// hands its fragment shader to SetupEffect; the framework adds its common
// parameters after the effect's and assembles the shader sources.
#pragma once

#include <GL/glew.h>

#include <string>

#include "ffgl/Plugin.h"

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

private:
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
