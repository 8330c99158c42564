// Effect memory: more than one frame of input for the effects that opt in.
// Echo frames keep up to four past input pictures; a pre-pass draws the
// effect's smooth, costly part once per frame at a smaller size; state
// passes carry the effect's own memory (trails, growth, distance fields)
// from frame to frame in a ping-pong pair. Every target is made lazily at
// the size the frame asks for; one that cannot be made skips its step for
// the frame and is tried again on the next.
#pragma once

#include <GL/glew.h>

#include <functional>
#include <optional>
#include <string>

#include "framework/FXConfig.h"
#include "framework/FrameValues.h"
#include "framework/Stage.h"
#include "gpu/PingPong.h"
#include "gpu/RenderTarget.h"
#include "gpu/ScreenQuad.h"
#include "gpu/ShaderProgram.h"

namespace fx {

struct TargetSize {
    int width = 0;
    int height = 0;
    bool operator==(const TargetSize& o) const { return width == o.width && height == o.height; }
    bool operator!=(const TargetSize& o) const { return !(*this == o); }
};

// Echo frames and state memory: `scale` of the host's viewport, at least 8
// pixels a side, and never more pixels than 1920 x 1080 whatever the output.
TargetSize CappedMemorySize(int viewportWidth, int viewportHeight, float scale);

// The pre-pass: `preScale` of the render size, but at least 720 lines on
// outputs taller than that and full size on smaller ones, then capped at the
// pixel budget; a fixed size when the effect asked for one.
// `renderHeightUnclamped` is the render height before its 16-pixel minimum.
TargetSize PrePassSize(const FXConfig& config, int renderWidth, int renderHeight,
                       int renderHeightUnclamped);

// Sets an effect program's standard and parameter uniforms for a pass
// drawn at width x height; the program is current.
using SetFrameUniforms = std::function<void(gpu::ShaderProgram&, float width, float height)>;

class EffectMemory : public Stage {
public:
    EffectMemory(const gpu::ScreenQuad& quad, const FXConfig& config)
        : quad_(quad), config_(config) {}

    // The state and pre-pass programs are effect programs: the plug-in's
    // vertex program and the wrapped effect sources, handed over before
    // Compile. The capture program is the framework's.
    void SetEffectPrograms(std::string vertex, std::string stateFragment,
                           std::string preFragment);
    // What the effect opted into: state, pre-pass, echo capture.
    std::vector<StageProgram> InitPrograms() override;
    // Programs and targets; the next frame starts every memory afresh. The
    // state pair's newest index and the echo times are kept.
    void Release() override;

    // Copies the input picture into the echo slots every `interval` seconds
    // of host time: the "Delay" parameter when the effect has one, else the
    // configured interval. A jump of the host clock (back, or ahead by more
    // than 1.5 s) refills every slot with the current picture.
    void CaptureHistory(const FrameSizes& sizes, const FrameAnalysis& frame,
                        std::optional<float> delay);
    void RunPrePass(const FrameSizes& sizes, const FrameAnalysis& frame,
                    const SetFrameUniforms& setUniforms);
    // Restarts the memory (cleared, a nominal step) on the first frame, at a
    // new size, and when the host clock ran back or paused more than 1 s.
    void RunStatePasses(const FrameSizes& sizes, const FrameAnalysis& frame,
                        const SetFrameUniforms& setUniforms);
    // The main pass's share: echo frames newest first with their ages, the
    // newest state and the pre-pass, each only where its target exists.
    void BindMemoryTextures(gpu::ShaderProgram& mainProgram, double hostTime) const;

    // For diagnostics and tests.
    TargetSize EchoSize() const { return echoSize_; }
    TargetSize PreSize() const { return preSize_; }
    TargetSize StateSize() const { return stateSize_; }
    float StateDt() const { return stateDt_; }
    int EchoIndex() const { return echoIndex_; }
    const gpu::RenderTarget& EchoTarget(int slot) const { return echoTargets_[slot]; }
    const gpu::RenderTarget& PreTarget() const { return preTarget_; }
    const gpu::RenderTarget& NewestState() const { return stateTargets_.Newest(); }

private:
    // The echo slot sampled as echoTex<i>: newest first, the oldest repeated.
    int EchoSlot(int i) const;

    const gpu::ScreenQuad& quad_;
    const FXConfig& config_;
    std::string vertexSource_;
    std::string stateSource_;
    std::string preSource_;
    gpu::ShaderProgram stateProgram_;
    gpu::ShaderProgram preProgram_;
    gpu::ShaderProgram captureProgram_;

    gpu::RenderTarget echoTargets_[4];
    TargetSize echoSize_;                   // 0 x 0 until all are made
    int echoIndex_ = 0;                     // the slot the next single capture writes
    double echoTimes_[4] = {0, 0, 0, 0};    // host time of each slot's capture
    std::optional<double> lastCaptureTime_;  // none: never captured

    gpu::RenderTarget preTarget_;
    TargetSize preSize_;

    gpu::PingPong stateTargets_;
    TargetSize stateSize_;
    std::optional<double> stateTime_;  // host time of the last state step
    float stateDt_ = 1.0f / 60.0f;
};

}  // namespace fx
