// A passthrough effect on our FFGL layer that misbehaves in one chosen way,
// so each group of fxrun validate can be seen to catch what it is there
// for. The way is read from FX_MISBEHAVE when an instance is constructed:
//
//   (unset)                 behaves: returns its input
//   default-outside-range   Level's default lies above its range,
//                           and a Gain's below its own             (identity)
//   draws-without-input     draws from a made-up texture name when
//                           the host sends no input record         (entry-points)
//   invalid-colour          colour above alpha when Level > 1      (parameters)
//   crash-out-of-range      crashes when Preset is set outside
//                           0..2, as code indexing a table with it
//                           would                                  (parameters)
//   leak-texture            a texture made per frame, never freed  (lifecycle)
//   program-bound           its program left current after
//                           instantiation                          (lifecycle)
//   shared-counter          a frame counter shared by all
//                           instances changes the picture          (instances)
//   leak-per-load           a process-wide texture made once per
//                           load and never freed                   (reload)
//   blend-left-on           blending left enabled after a frame    (host-state)
//   texture-left-bound      its input left bound on unit 3, behind
//                           the layer's back                       (host-state)
//   ignore-padding          samples the whole input texture, not
//                           just the picture                       (sizes)
//   assumes-time-advances   invalid colour when the host's time
//                           stands still                           (clocks)
#include <GL/glew.h>
#include <signal.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "ffgl/PluginSetup.h"

namespace {

std::string Mode() {
    const char* mode = std::getenv("FX_MISBEHAVE");
    return mode ? mode : "";
}

const char* kPassthroughShader = R"glsl(
void main()
{
    fragColor = texture(inputTexture, i_uv);
}
)glsl";

const char* kInvalidColourShader = R"glsl(
void main()
{
    fragColor = texture(inputTexture, i_uv);
    if (Level > 1.0)
        fragColor.rgb = vec3(1.0);
}
)glsl";

const char* kIgnorePaddingShader = R"glsl(
void main()
{
    fragColor = texture(inputTexture, gl_FragCoord.xy / resolution);
}
)glsl";

const char* kAssumesTimeAdvancesShader = R"glsl(
void main()
{
    fragColor = texture(inputTexture, i_uv);
    if (deltaTime <= 0.0 && frame > 1)
        fragColor.rgb = vec3(1.0);
}
)glsl";

const char* kSharedCounterShader = R"glsl(
uniform float sharedFrame;
void main()
{
    fragColor = texture(inputTexture, i_uv) * (mod(sharedFrame, 2.0) < 0.5 ? 1.0 : 0.5);
}
)glsl";

// A slider whose value indexes a table of three presets; in the crashing
// mode a value outside the table is not checked, and reading past the end
// of a real table would crash about as surely as this does.
class PresetParam : public ffglqs::Param {
public:
    explicit PresetParam(bool crashOutOfRange) : Param("Preset"), crash_(crashOutOfRange) {}
    ffgl::ParameterType GetType() const override { return ffgl::kTypeStandard; }
    float GetValue() const override { return value_; }
    bool SetValue(float value) override {
        if (!(value >= 0.0f && value <= 2.0f)) {
            if (crash_) raise(SIGSEGV);
            return false;
        }
        value_ = value;
        return true;
    }
    float GetDefault() const override { return 0.0f; }
    FFRange GetRange() const override { return {0.0f, 2.0f}; }
    std::string GetDisplayText() const override { return std::to_string(value_); }

private:
    bool crash_;
    float value_ = 0.0f;
};

int sharedFrames = 0;
GLuint texturePerLoad = 0;

class MisbehavingEffect : public ffglqs::Effect {
public:
    MisbehavingEffect() : mode_(Mode()) {
        AddParam(ffglqs::ParamRange::Create("Level", mode_ == "default-outside-range" ? 1.5f : 0.5f,
                                            0.0f, 1.0f));
        AddParam(std::make_shared<PresetParam>(mode_ == "crash-out-of-range"));
        if (mode_ == "default-outside-range") AddParam(ffglqs::ParamRange::Create("Gain", -0.25f, 0.0f, 2.0f));
        SetFragmentShader(mode_ == "invalid-colour"          ? kInvalidColourShader
                          : mode_ == "ignore-padding"        ? kIgnorePaddingShader
                          : mode_ == "assumes-time-advances" ? kAssumesTimeAdvancesShader
                          : mode_ == "shared-counter"        ? kSharedCounterShader
                                                             : kPassthroughShader);
    }

protected:
    uint32_t Init() override {
        if (mode_ == "program-bound") glUseProgram(GetMainProgram().Name());
        if (mode_ == "shared-counter") sharedFrames = 0;
        if (mode_ == "leak-per-load" && texturePerLoad == 0) {
            glGenTextures(1, &texturePerLoad);
            BindAndRestore(texturePerLoad);
        }
        return ffgl::kSuccess;
    }

    uint32_t Render(const ffglqs::FrameData& frame) override {
        if (mode_ == "leak-texture") {
            GLuint leaked = 0;
            glGenTextures(1, &leaked);
            BindAndRestore(leaked);
        }
        if (mode_ == "shared-counter") UseMainProgram().SetFloat("sharedFrame", float(++sharedFrames));
        const bool noInput = frame.inputs.empty() || !frame.inputs[0];
        if (mode_ == "draws-without-input" && noInput) {
            glBindTexture(GL_TEXTURE_2D, 0xBEEF);
            Quad().Draw();
            glBindTexture(GL_TEXTURE_2D, 0);
            return ffgl::kSuccess;
        }
        const uint32_t result = Effect::Render(frame);
        if (mode_ == "blend-left-on") glEnable(GL_BLEND);
        if (mode_ == "texture-left-bound" && !noInput) {
            // Raw GL: the layer's guard only empties the units it saw bound.
            glActiveTexture(GL_TEXTURE3);
            glBindTexture(GL_TEXTURE_2D, frame.inputs[0]->handle);
            glActiveTexture(GL_TEXTURE0);
        }
        return result;
    }

private:
    // A texture becomes a GL object only once bound.
    static void BindAndRestore(GLuint texture) {
        GLint previous = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
        glBindTexture(GL_TEXTURE_2D, texture);
        glBindTexture(GL_TEXTURE_2D, GLuint(previous));
    }

    std::string mode_;
};

std::unique_ptr<ffglqs::Plugin> Create() { return std::make_unique<MisbehavingEffect>(); }

const ffgl::PluginSetup kSetup = {
    {2, 1, {'M', 'S', 'B', 'H'}, "Misbehaving", ffgl::kEffect},
    {1, 0, "", "", 0, nullptr},
    &Create,
};

}  // namespace

const ffgl::PluginSetup& ffgl::GetPluginSetup() { return kSetup; }
