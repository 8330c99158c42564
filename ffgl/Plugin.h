// The plug-in object the entry point drives: parameters, time base, the main
// shader program and the screen quad, and the hooks an effect overrides.
// Effects never see a raw host struct: the dispatcher decodes every call into
// the plain values below.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ffgl/FFGLABI.h"
#include "ffgl/HostLog.h"
#include "ffgl/Params.h"
#include "ffgl/TimeBase.h"
#include "gpu/HostState.h"
#include "gpu/ScreenQuad.h"
#include "gpu/ShaderProgram.h"
#include "gpu/TextureRecord.h"

namespace ffglqs {

using ffgl::Refusal;
using ffgl::RefusalLog;

struct Viewport {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
};

// One host input texture.
using TextureRecord = gpu::TextureRecord;

// The standard uniforms (`time`, `deltaTime`, `frame`, `bpm`, `phase`) and
// one uniform per parameter, as every effect program gets them each frame.
struct FrameUniforms {
    float time = 0.0f;
    float deltaTime = 0.0f;
    int frame = 0;
    float bpm = 0.0f;
    float phase = 0.0f;
    const ParamList* params = nullptr;

    // Sets them, with `resolution`, on `program`, which must be current.
    void SetOn(gpu::ShaderProgram& program, float resolutionWidth, float resolutionHeight) const;
};

struct FrameData {
    // One entry per input the host announced; empty where its record was null.
    std::vector<std::optional<TextureRecord>> inputs;
    uint32_t hostFbo = 0;
};

class Plugin {
public:
    Plugin();
    virtual ~Plugin();
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    // ---- Called by the entry point -------------------------------------
    // Compiles the main program, makes the screen quad and runs the
    // initialisation hook; on any failure undoes what it made (DeInitGL) and
    // fails. The GL context is current.
    uint32_t InitGL(const Viewport& viewport);
    // Releases the main program and the quad, then runs the clean-up hook.
    // Safe after a partial InitGL and when called twice.
    void DeInitGL();
    // Time base, update hook, render hook, inside one guard that puts the
    // host's GL state back however the render hook ends.
    uint32_t ProcessOpenGL(const FrameData& frame);

    void SetHostTime(double seconds) { hostTime_ = seconds; }
    void SetBeatInfo(float bpm, float barPhase) {
        bpm_ = bpm;
        barPhase_ = barPhase;
    }
    void Resize(const Viewport& viewport) { viewport_ = viewport; }

    // What this instance refused, for the host's log.
    RefusalLog& Refusals() { return refusals_; }

    const ParamList& GetParams() const { return params_; }
    // The parameter whose name equals `name` exactly, or null.
    std::shared_ptr<Param> GetParam(const std::string& name) const;
    uint32_t GetMinInputs() const { return minInputs_; }
    uint32_t GetMaxInputs() const { return maxInputs_; }

    // The full fragment program for a body: header, per-parameter uniforms,
    // then the body. Also used for extra programs that need the same header.
    std::string WrapFragmentSource(const std::string& body) const;
    const std::string& GetFragmentShader() const { return fragmentShader_; }
    virtual std::string VertexSource() const;

    // Values of the current frame, for the render hook and for tests.
    double GetHostTime() const { return hostTime_; }
    float GetBpm() const { return bpm_; }
    float GetBarPhase() const { return barPhase_; }
    const Viewport& GetViewport() const { return viewport_; }
    const TimeBase& GetTimeBase() const { return timeBase_; }
    const gpu::ShaderProgram& GetMainProgram() const { return mainProgram_; }
    FrameUniforms GetFrameUniforms() const;
    // The name of the plug-in's information record (16 characters at most),
    // given by the entry point at instantiation; empty for an instance made
    // without one.
    const std::string& GetPluginName() const { return pluginName_; }
    void SetPluginName(std::string name) { pluginName_ = std::move(name); }

protected:
    void AddParam(std::shared_ptr<Param> param) { params_.push_back(std::move(param)); }
    void SetFragmentShader(std::string source) { fragmentShader_ = std::move(source); }
    void SetMinInputs(uint32_t n) { minInputs_ = n; }
    void SetMaxInputs(uint32_t n) { maxInputs_ = n; }

    // Header text placed between the common header and the parameter
    // uniforms; effects declare their input here.
    virtual std::string ExtraHeader() const { return {}; }

    // Initialisation hook: called once the main program and the quad exist.
    virtual uint32_t Init() { return ffgl::kSuccess; }
    // Render hook: called with the host's framebuffer bound and its viewport
    // set. It binds what it needs and restores nothing: the guard around it
    // does. It draws its main pass after UseMainProgram.
    virtual uint32_t Render(const FrameData& frame) = 0;
    // Called before the render hook; nothing to do by default.
    virtual void Update() {}
    // Clean-up hook: releases what Init and Render made. Must tolerate a
    // half-finished Init and a second call.
    virtual void Clean() {}

    // Makes the main program current with this frame's standard uniforms
    // (`time`, `deltaTime`, `frame`, `resolution`, `bpm`, `phase`) and one
    // uniform per parameter. `resolution` is the viewport given at
    // initialisation or resize unless the pass draws at another size.
    gpu::ShaderProgram& UseMainProgram();
    gpu::ShaderProgram& UseMainProgram(float resolutionWidth, float resolutionHeight);
    const gpu::ScreenQuad& Quad() const { return quad_; }
    // The host's state as the current host call found it; only valid inside
    // the render hook.
    gpu::HostStateGuard& HostState() const { return *hostState_; }

private:
    ParamList params_;
    std::string fragmentShader_;
    uint32_t minInputs_ = 0;
    uint32_t maxInputs_ = 0;

    TimeBase timeBase_;
    double hostTime_ = 0.0;
    float bpm_ = 120.0f;
    float barPhase_ = 0.0f;
    Viewport viewport_;
    std::string pluginName_;

    gpu::ShaderProgram mainProgram_;
    gpu::ScreenQuad quad_;
    gpu::HostStateGuard* hostState_ = nullptr;
    RefusalLog refusals_;
};

// A plug-in with one input picture: declares `i_uv` and `inputTexture` and a
// vertex program that scales the quad's texture coordinate by `maxUV`.
class Effect : public Plugin {
public:
    Effect();

protected:
    std::string ExtraHeader() const override;
    // Draws the main program over the viewport with input 0 on unit 0.
    uint32_t Render(const FrameData& frame) override;
};

}  // namespace ffglqs
