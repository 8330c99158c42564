// Base class of every effect built on the framework. An effect declares its
// own parameters in its constructor and, as the constructor's last step,
// hands its fragment shader to SetupEffect; the framework adds its common
// parameters after the effect's and assembles the shader sources.
//
// Each frame FXBase runs its stages in order (Render, in FXBaseFrame.cpp):
// each stage is a class that owns its programs and targets, takes the
// frame's values as arguments and hands back what it made. FXBase owns the
// parameters, the configuration and the stages; a frame's values live on
// its stack.
#pragma once

#include <GL/glew.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "diagnostics/PassTimers.h"
#include "diagnostics/PerfMonitor.h"
#include "ffgl/Plugin.h"
#include "framework/FXConfig.h"
#include "framework/FrameStep.h"
#include "framework/FrameValues.h"
#include "framework/FrameworkParams.h"
#include "framework/PassObserver.h"
#include "framework/ScaledOutput.h"
#include "framework/analysis/FieldGrid.h"
#include "framework/analysis/MaskField.h"
#include "framework/analysis/Physics.h"
#include "framework/analysis/Stabilisation.h"
#include "framework/debris/Debris.h"
#include "framework/memory/EffectMemory.h"

namespace fx {

// A row of the stage table.
struct StageEntry {
    const char* name;
    Pass pass;  // the pass slot it runs in (effect memory: the first of its three)
    Stage* stage;
    // A field stage: every effect program (main, pre-pass, state) reads its
    // output as the sampler of this name, declared and bound by the
    // framework on a texture unit of its own (kUnitFields on, in table
    // order). Null for the stages the frame calls by name.
    const char* field = nullptr;
    // Makes a field stage's output from the frame's values so far: run in
    // table order after the other stages of its slot (input stabilisation
    // or the analysis fields); 0 when there is none this frame.
    std::function<GLuint(const FrameAnalysis&, const FrameSettings&)> run = nullptr;
};

class FXBase : public ffglqs::Effect {
public:
    FXBase();
    ~FXBase() override;

    const FXConfig& Config() const { return config_; }
    // The main source is held once, as the plug-in's fragment shader.
    const std::string& MainSource() const { return GetFragmentShader(); }

    // The sizes of the last frame rendered, for diagnostics and tests.
    const FrameSizes& Frame() const { return lastFrame_; }

    // The render scale the "Render_Scale" option asks for at a viewport size,
    // and the render size it gives (at least 16 pixels a side).
    static float RenderScaleFor(int optionIndex, int viewportWidth, int viewportHeight);
    static int RenderSideFor(float scale, int viewportSide);

    const diagnostics::PerfMonitor& Monitor() const { return perfMonitor_; }
    float BarCount() const { return barCount_; }

    // The stages in frame order, with their names and pass slots.
    const std::vector<StageEntry>& Stages() const { return stages_; }
    // Read-only views of the stages, for diagnostics and tests, through the
    // table. The stage of the row `name` when it is an S; null otherwise.
    template <class S>
    const S* StageNamed(const std::string& name) const {
        for (const StageEntry& entry : stages_)
            if (name == entry.name) return dynamic_cast<const S*>(entry.stage);
        return nullptr;
    }
    // The stage of the first row that is an S; a class without a row is a
    // fault of the table.
    template <class S>
    const S& StageOf() const {
        for (const StageEntry& entry : stages_)
            if (const S* stage = dynamic_cast<const S*>(entry.stage)) return *stage;
        throw std::logic_error("no stage of that class in the stage table");
    }

    // A tool that times the frame's stages (it may wait for the GPU, so
    // never in normal use); null for none. Not owned.
    void SetPassObserver(PassObserver* observer) { passObserver_ = observer; }

protected:
    // Hands the effect's shader to the framework. scopeKind: 0 an effect on a
    // person keyed by alpha, 1 keyed by luma, 2 a full-frame effect. Call
    // exactly once, last in the effect's constructor.
    void SetupEffect(const std::string& source, bool offer3D, int autoMaterial, int scopeKind);

    // Opt-ins for effect memory; call before SetupEffect.
    // A pre-pass drawn smaller (scale of the render size, capped at a pixel
    // budget, or a fixed size in full floats when both fixed sides are above
    // 0) and sampled as preTex.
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
    // Right after the main pass has drawn.
    virtual void AfterMainPass() {}
    // Once per frame after the analysis passes, with the host's framebuffer
    // and viewport bound again.
    virtual void AfterAnalysis() {}
    // Only when a brand kit is bound: receives the main program.
    virtual void BindBrand(GLuint program) { (void)program; }
    virtual void UnbindBrand() {}

    // Framework overrides of the plug-in hooks.
    uint32_t Init() override;
    uint32_t Render(const ffglqs::FrameData& frame) override;
    void Clean() override;

private:
    // The field grid's targets of every stage, all made again together when
    // any is missing or the grid changed, so their histories restart on the
    // same frame.
    bool EnsureFieldGrid(const FieldGrid& grid);
    FrameSizes SizesOf(const FrameSettings& settings) const;
    // Input stabilisation, the motion reveal and the analysis fields.
    FrameAnalysis Analyse(const gpu::TextureRecord& input, const FrameSizes& sizes,
                          const FrameSettings& settings);
    // The field stages of pass slot `slot`, in table order.
    void RunFieldStages(Pass slot, FrameAnalysis& frame, const FrameSettings& settings);
    // The row of a field stage FXBase owns through the table: the stage made
    // from `args`, and `run(stage, frame, settings)` making its output.
    template <class S, class Run, class... Args>
    StageEntry FieldStage(const char* name, Pass pass, const char* field, Run run,
                          Args&&... args) {
        ownedStages_.push_back(std::make_unique<S>(std::forward<Args>(args)...));
        S& stage = static_cast<S&>(*ownedStages_.back());
        return {name, pass, &stage, field,
                [&stage, run](const FrameAnalysis& frame, const FrameSettings& settings) -> GLuint {
                    return run(stage, frame, settings);
                }};
    }
    // Counts the host's bar phase wrapping round; returns the beat clock.
    float AdvanceBarCounter();
    // Echo capture, pre-pass and state passes, each only when switched on.
    void RunEffectMemory(const FrameSizes& sizes, const FrameAnalysis& frame,
                         const FrameSettings& settings);
    // Everything the main program reads of the frame, each on its unit.
    void BindMainPassInputs(gpu::ShaderProgram& program, const FrameAnalysis& frame);
    // Draws the effect into `target`, or into the host's framebuffer when null.
    void RunMainPass(const FrameAnalysis& frame, const gpu::RenderTarget* target);
    void BeginPass(Pass pass) {
        diagnostics::PassTimers::Process().BeginPassTimer(static_cast<int>(pass));
        if (passObserver_) passObserver_->BeginPass(pass);
    }
    void EndFrame(const FrameSizes& sizes) {
        diagnostics::PassTimers::Process().EndFrameTimers();
        perfMonitor_.EndPerfFrame(sizes.hostViewport[2], sizes.hostViewport[3],
                                  sizes.renderScale);
        if (passObserver_) passObserver_->EndFrame();
    }

    FXConfig config_;
    FrameworkParams params_;
    FrameSizes lastFrame_;
    FieldGrid fieldGrid_;  // the grid whose targets all exist; empty until then

    // The stages the frame calls by name, declared in frame order, and the
    // field stages, made by their rows; the table below lists them all once,
    // each with its name and the pass slot it times in.
    Stabilisation stabilisation_{Quad()};
    MaskField maskField_{Quad(), config_};
    Physics physics_{Quad(), config_};
    EffectMemory memory_{Quad(), config_};
    ScaledOutput scaledOutput_{Quad()};
    Debris debris_{Quad()};
    std::vector<std::unique_ptr<Stage>> ownedStages_;  // before the table: its rows fill it
    const std::vector<StageEntry> stages_;
    // The previous frame's physics step: what the passes before this
    // frame's step use as the frame interval.
    float lastFieldDt_ = static_cast<float>(FrameStep::kRestart);
    // The performance monitor brackets the frame; the process's pass timers
    // and an observer, when one is set, the stages.
    diagnostics::PerfMonitor perfMonitor_;
    PassObserver* passObserver_ = nullptr;

    float barCount_ = 0.0f;      // whole bars counted from the host's bar phase
    float lastBarPhase_ = 0.0f;
};

}  // namespace fx
