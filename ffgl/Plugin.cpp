/*
 * Takes an effect from shader text to a drawn frame. InitGL assembles the fragment source, builds
 * the main program and the quad, and has to succeed before ProcessOpenGL will draw. ProcessOpenGL
 * refuses unusable inputs, then sets up the state guard, advances the time base and runs the
 * Update and Render hooks. A render hook calls UseMainProgram, which fills the uniforms from the
 * time base, the beat info and params_. Effect is the ready-made hook for one input picture.
 */
#include "ffgl/Plugin.h"

#include <GL/glew.h>

#include <string>

#include "gpu/Limits.h"

extern const char kPluginHeader[];
extern const char kEffectHeader[];
extern const char kEffectVertex[];

namespace ffglqs {

Plugin::Plugin() = default;
// Does not call DeInitGL, so Clean runs only if the owner calls DeInitGL before destroying the
// object.
Plugin::~Plugin() = default;

std::shared_ptr<Param> Plugin::GetParam(const std::string& name) const {
    for (const auto& param : params_)
        if (param->GetName() == name) return param;
    return nullptr;
}

std::string Plugin::VertexSource() const { return kEffectVertex; }

// The body goes last because GLSL needs a uniform declared before its use. A parameter named gain
// adds "uniform float gain;", so parameters have to be added before InitGL compiles.
std::string Plugin::WrapFragmentSource(const std::string& body) const {
    std::string source = kPluginHeader;
    source += ExtraHeader();
    for (const auto& param : params_) {
        source += param->UniformDeclaration();
        source += '\n';
    }
    source += body;
    return source;
}

uint32_t Plugin::InitGL(const Viewport& viewport) {
    // When the compile fails the quad is never initialised; DeInitGL copes with either half.
    if (!mainProgram_.Compile("main", VertexSource(), WrapFragmentSource(fragmentShader_)) ||
        !quad_.Initialise()) {
        DeInitGL();
        return ffgl::kFail;
    }
    if (Init() != ffgl::kSuccess) {
        DeInitGL();
        return ffgl::kFail;
    }
    // Stored last, so Init still sees the earlier viewport, 0x0 on a fresh object.
    viewport_ = viewport;
    return ffgl::kSuccess;
}

void Plugin::DeInitGL() {
    mainProgram_.Release();
    quad_.Release();
    Clean();
}

namespace {

// Why an input record cannot be drawn from, or empty when it can. A name the
// host never made or has deleted reads as an error at the first draw, and a
// size beyond the context's limits can take the driver down.
std::string InputProblem(const TextureRecord& input) {
    if (input.handle == 0 || !glIsTexture(input.handle))
        return "texture " + std::to_string(input.handle) + " is not a texture of this context";
    // The picture may fill just part of its texture: 1920x1080 inside 2048x2048 passes, 2049 wide
    // does not.
    if (input.width == 0 || input.height == 0 || input.width > input.hardwareWidth ||
        input.height > input.hardwareHeight)
        return "picture " + std::to_string(input.width) + "x" + std::to_string(input.height) +
               " does not fit its texture " + std::to_string(input.hardwareWidth) + "x" +
               std::to_string(input.hardwareHeight);
    if (!gpu::CurrentLimits().FitsTexture(input.hardwareWidth, input.hardwareHeight))
        return "texture size " + std::to_string(input.hardwareWidth) + "x" +
               std::to_string(input.hardwareHeight) + " is beyond this context's limit of " +
               std::to_string(gpu::CurrentLimits().maxTextureSize);
    return {};
}

}  // namespace

uint32_t Plugin::ProcessOpenGL(const FrameData& frame) {
    if (!mainProgram_.Ready()) return ffgl::kFail;
    for (size_t i = 0; i < frame.inputs.size(); ++i) {
        // An absent input is no error here; the render hook decides whether it can do without it.
        if (!frame.inputs[i]) continue;
        const std::string problem = InputProblem(*frame.inputs[i]);
        if (!problem.empty()) {
            refusals_.Note(Refusal::kInput,
                           "frame refused: input " + std::to_string(i) + ": " + problem);
            return ffgl::kFail;
        }
    }
    gpu::HostStateGuard hostState;
    hostState_ = &hostState;
    // Declared after the guard and so destroyed before it: hostState_ is null again before the
    // guard goes away, even when a hook throws.
    struct Forget {
        gpu::HostStateGuard*& pointer;
        ~Forget() { pointer = nullptr; }
    } forget{hostState_};

    // Comes after the input checks, so a refused frame does not advance the time base.
    timeBase_.Advance(hostTime_);
    Update();
    return Render(frame);
}

gpu::ShaderProgram& Plugin::UseMainProgram() {
    return UseMainProgram(static_cast<float>(viewport_.width),
                          static_cast<float>(viewport_.height));
}

gpu::ShaderProgram& Plugin::UseMainProgram(float resolutionWidth, float resolutionHeight) {
    // Has to precede SetOn, which expects its program to be current.
    mainProgram_.Use();
    GetFrameUniforms().SetOn(mainProgram_, resolutionWidth, resolutionHeight);
    return mainProgram_;
}

FrameUniforms Plugin::GetFrameUniforms() const {
    return {timeBase_.Time(), timeBase_.DeltaTime(), timeBase_.Frame(), bpm_, barPhase_, &params_};
}

void FrameUniforms::SetOn(gpu::ShaderProgram& program, float resolutionWidth,
                          float resolutionHeight) const {
    program.SetFloat("time", time);
    program.SetFloat("deltaTime", deltaTime);
    program.SetInt("frame", frame);
    program.SetVec2("resolution", resolutionWidth, resolutionHeight);
    program.SetFloat("bpm", bpm);
    program.SetFloat("phase", phase);
    if (params)
        for (const auto& param : *params) program.SetFloat(param->GetName(), param->GetFrameValue());
}

Effect::Effect() {
    SetMinInputs(1);
    SetMaxInputs(1);
}

std::string Effect::ExtraHeader() const { return kEffectHeader; }

uint32_t Effect::Render(const FrameData& frame) {
    if (frame.inputs.empty() || !frame.inputs[0]) {
        Refusals().Note(Refusal::kInput, "frame refused: no input picture");
        return ffgl::kFail;
    }
    const TextureRecord& input = *frame.inputs[0];
    // Protects the divisions below from a zero texture size.
    if (input.hardwareWidth == 0 || input.hardwareHeight == 0) return ffgl::kFail;

    gpu::ShaderProgram& program = UseMainProgram();
    // A 1920x1080 picture in a 2048x2048 texture gives maxUV 0.9375, 0.527, which keeps sampling
    // inside the picture.
    program.SetVec2("maxUV", static_cast<float>(input.width) / input.hardwareWidth,
                    static_cast<float>(input.height) / input.hardwareHeight);
    program.SetInt("inputTexture", 0);
    gpu::BindTextureUnit(0, input.handle);
    Quad().Draw();
    return ffgl::kSuccess;
}

}  // namespace ffglqs
