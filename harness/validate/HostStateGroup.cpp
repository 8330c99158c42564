// Hosts are meant to hand over GL's default state; real ones leave their
// own behind. Whatever the host left set, the plug-in's picture must be the
// one it renders from a clean state, and afterwards the host must find its
// state as the contract says: its framebuffers and viewport bound, no
// program current, texture unit 0 active, units the frame used left empty,
// its own bindings on other units untouched, and everything else it set
// still set. A host that leaves its state behind breaks the contract, so
// these are robustness cases; a plug-in that puts its own texture in place
// of the host's still breaks the contract itself.
#include <GL/glew.h>

#include "harness/validate/Groups.h"

namespace validate {

namespace {

// Units the host leaves its own textures and samplers on.
constexpr int kHostUnits = 8;
// What the host's framebuffer holds when the plug-in is called: a plug-in
// that draws over it completely leaves none of it.
constexpr float kBackdrop[4] = {0.2f, 0.1f, 0.3f, 0.5f};

// GL objects of the host's own that stay bound while the plug-in runs.
class HostObjects {
public:
    HostObjects() {
        glGenSamplers(1, &sampler_);
        // Mipmapped filtering on textures without mipmaps makes them
        // incomplete: a plug-in that samples through it reads black.
        glSamplerParameteri(sampler_, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
        glSamplerParameteri(sampler_, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glSamplerParameteri(sampler_, GL_TEXTURE_WRAP_S, GL_REPEAT);
        glSamplerParameteri(sampler_, GL_TEXTURE_WRAP_T, GL_REPEAT);
        glGenBuffers(1, &unpackBuffer_);
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, unpackBuffer_);
        const uint8_t bytes[16] = {};
        glBufferData(GL_PIXEL_UNPACK_BUFFER, sizeof bytes, bytes, GL_STATIC_DRAW);
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
        const uint8_t texel[4] = {255, 0, 255, 255};
        for (int i = 0; i < kHostUnits; ++i) {
            textures_.push_back(harness::Texture::FromRGBA8(1, 1, texel));
        }
    }
    ~HostObjects() {
        glDeleteSamplers(1, &sampler_);
        glDeleteBuffers(1, &unpackBuffer_);
    }
    GLuint Sampler() const { return sampler_; }
    GLuint UnpackBuffer() const { return unpackBuffer_; }
    GLuint TextureFor(int unit) const { return textures_[unit].Handle(); }

private:
    GLuint sampler_ = 0;
    GLuint unpackBuffer_ = 0;
    std::vector<harness::Texture> textures_;
};

struct HostileState {
    const char* name;
    void (*apply)(const HostObjects& objects, const harness::HostFramebuffer& target);
};

const HostileState kStates[] = {
    {"blending", [](const HostObjects&, const harness::HostFramebuffer&) {
         glEnable(GL_BLEND);
         glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
     }},
    {"scissor test", [](const HostObjects&, const harness::HostFramebuffer& target) {
         glEnable(GL_SCISSOR_TEST);
         glScissor(0, 0, GLsizei(target.Width() / 2), GLsizei(target.Height() / 2));
     }},
    {"partial colour mask", [](const HostObjects&, const harness::HostFramebuffer&) {
         glColorMask(GL_TRUE, GL_FALSE, GL_TRUE, GL_FALSE);
     }},
    {"face culling", [](const HostObjects&, const harness::HostFramebuffer&) {
         glEnable(GL_CULL_FACE);
         glCullFace(GL_FRONT_AND_BACK);
     }},
    {"line polygon mode", [](const HostObjects&, const harness::HostFramebuffer&) {
         glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
     }},
    {"rasterizer discard", [](const HostObjects&, const harness::HostFramebuffer&) {
         glEnable(GL_RASTERIZER_DISCARD);
     }},
    {"logic op", [](const HostObjects&, const harness::HostFramebuffer&) {
         glEnable(GL_COLOR_LOGIC_OP);
         glLogicOp(GL_XOR);
     }},
    {"sampler objects on units 0-7", [](const HostObjects& objects, const harness::HostFramebuffer&) {
         for (int unit = 0; unit < kHostUnits; ++unit) glBindSampler(GLuint(unit), objects.Sampler());
     }},
    {"pixel-unpack buffer bound", [](const HostObjects& objects, const harness::HostFramebuffer&) {
         glBindBuffer(GL_PIXEL_UNPACK_BUFFER, objects.UnpackBuffer());
     }},
    {"host textures on units 1-7, unit 5 active", [](const HostObjects& objects, const harness::HostFramebuffer&) {
         for (int unit = 1; unit < kHostUnits; ++unit) {
             glActiveTexture(GLenum(GL_TEXTURE0 + unit));
             glBindTexture(GL_TEXTURE_2D, objects.TextureFor(unit));
         }
         glActiveTexture(GL_TEXTURE5);
     }},
};

// Puts back every item a hostile state changes, from a snapshot of the
// clean state.
void Restore(const hostchecks::GLStateSnapshot& s) {
    const auto set = [](GLenum cap, GLboolean on) { on ? glEnable(cap) : glDisable(cap); };
    set(GL_BLEND, s.blend);
    glBlendEquationSeparate(GLenum(s.blendEquationRgb), GLenum(s.blendEquationAlpha));
    glBlendFuncSeparate(GLenum(s.blendSrcRgb), GLenum(s.blendDstRgb), GLenum(s.blendSrcAlpha),
                        GLenum(s.blendDstAlpha));
    set(GL_SCISSOR_TEST, s.scissorTest);
    glScissor(s.scissorBox[0], s.scissorBox[1], s.scissorBox[2], s.scissorBox[3]);
    glColorMask(s.colorMask[0], s.colorMask[1], s.colorMask[2], s.colorMask[3]);
    set(GL_CULL_FACE, s.cullFace);
    glCullFace(GL_BACK);
    glFrontFace(GLenum(s.frontFace));
    glPolygonMode(GL_FRONT_AND_BACK, GLenum(s.polygonMode[0]));
    set(GL_RASTERIZER_DISCARD, s.rasterizerDiscard);
    set(GL_COLOR_LOGIC_OP, s.colorLogicOp);
    glLogicOp(GLenum(s.logicOpMode));
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, GLuint(s.pixelUnpackBuffer));
    glUseProgram(GLuint(s.program));
    for (int unit = 0; unit < s.textureUnits; ++unit) {
        glActiveTexture(GLenum(GL_TEXTURE0 + unit));
        glBindTexture(GL_TEXTURE_2D, GLuint(s.texture2D[unit]));
        glBindSampler(GLuint(unit), GLuint(s.samplers[unit]));
    }
    glActiveTexture(GLenum(s.activeTexture));
}

using Apply = std::vector<const HostileState*>;

int FramesPerRun(const Rig& rig) { return rig.Levels().reduced ? 1 : 1 + rig.Levels().framesPerCase; }

// Frames of a fresh instance from time 0 with the states applied before
// every process call; every picture, or empty when the instance or a
// frame failed.
std::optional<std::vector<Picture>> Run(Rig& rig, Problems& problems, const Apply& states) {
    Scene scene(rig, kFrameWidth, kFrameHeight);
    HostObjects objects;
    const hostchecks::GLStateSnapshot clean = hostchecks::Capture();
    auto instance = rig.Instantiate(problems, scene.Viewport());
    if (!instance) return std::nullopt;
    std::vector<Picture> pictures;
    const int frames = FramesPerRun(rig);
    for (int i = 0; i < frames; ++i) {
        const HostClock clock = HostClock::At(i * kFrameSeconds);
        instance->SetTime(clock.seconds);
        instance->SetBeatInfo(clock.bpm, clock.barPhase);
        scene.target.Clear(kBackdrop[0], kBackdrop[1], kBackdrop[2], kBackdrop[3]);
        for (const HostileState* state : states) state->apply(objects, scene.target);
        const hostchecks::GLStateSnapshot expected = hostchecks::Capture();
        bool ok = false;
        const std::string what = "frame " + std::to_string(i + 1);
        CheckCall(problems, what, expected,
                  [&] { ok = instance->Process(scene.inputs.Pointers(), scene.target.Fbo()); });
        Restore(clean);
        if (!ok) {
            problems.Add(what + " answered failure");
            return std::nullopt;
        }
        pictures.push_back(Rig::Read(scene.target));
    }
    return pictures;
}

const std::vector<Picture>* CleanReference(Rig& rig, Problems& problems) {
    static std::optional<std::vector<Picture>> reference;
    if (!reference) reference = Run(rig, problems, {});
    return reference ? &*reference : nullptr;
}

CaseResult Hostile(Rig& rig, const std::string& name, const Apply& states) {
    Problems problems;
    const std::vector<Picture>* reference = CleanReference(rig, problems);
    if (!reference) return Outcome(problems);
    const std::optional<std::vector<Picture>> pictures = Run(rig, problems, states);
    const std::string notCompared = "state checked; pictures not compared: the output does not repeat";
    if (!rig.OutputRepeats()) return Note(problems, notCompared);
    Problems differences;
    if (pictures) {
        for (size_t i = 0; i < pictures->size(); ++i) {
            const ImageDifference d = Compare((*pictures)[i], (*reference)[i], kEightBitTolerance);
            // The fault is the state the picture depends on, whatever the
            // frame and the pixels: each hostile state is a finding of
            // its own.
            if (d.pixels > 0) {
                differences.Add("frame " + std::to_string(i + 1) + " differs from the clean-state frame: " + Describe(d),
                                "the picture changes with the host's " + name, Blame::kCase, Kind::kOther);
            }
        }
    }
    return Compared(rig, problems, differences, notCompared);
}

CaseResult Clean(Rig& rig) {
    Problems problems;
    const std::vector<Picture>* reference = CleanReference(rig, problems);
    if (!reference) return Outcome(problems);
    const std::optional<std::vector<Picture>> again = Run(rig, problems, {});
    if (!again) return Outcome(problems);
    for (size_t i = 0; i < again->size(); ++i) {
        CheckPremultiplied(problems, "frame " + std::to_string(i + 1), (*again)[i]);
    }
    if (!rig.OutputRepeats()) {
        return Note(problems, "two runs differ: the output does not follow host time alone");
    }
    return Outcome(problems, "repeatable");
}

}  // namespace

std::vector<Case> HostStateCases(Rig& rig) {
    // A run of its own against the clean one, whether runs repeat, and a
    // fresh run when a picture differs.
    const int frames = FramesPerRun(rig);
    const std::vector<SharedWork> shared = {{"the clean-state run", frames}, rig.RepeatsWork()};
    std::vector<Case> cases = {Costing({"clean state, twice", &Clean}, frames, shared)};
    Apply all;
    for (const HostileState& state : kStates) {
        all.push_back(&state);
        const Apply one = {&state};
        const std::string name = state.name;
        cases.push_back(Robustness(
            Costing({name, [name, one](Rig& r) { return Hostile(r, name, one); }}, frames + rig.RecheckFrames(), shared)));
    }
    cases.push_back(Robustness(Costing(
        {"all of them at once", [all](Rig& r) { return Hostile(r, "hostile states all at once", all); }},
        frames + rig.RecheckFrames(), shared)));
    return Advised(std::move(cases),
                   {{"clean state", 0, "give the host its GL state back as it handed it over, with no texture left bound"},
                    {"", 0, "set the GL state you draw with yourself, and put back what you change to the host's values"}});
}

}  // namespace validate
