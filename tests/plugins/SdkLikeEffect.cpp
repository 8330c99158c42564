// An effect written the way many third-party FFGL 2 plug-ins are: its own
// plugMain over a C++ class, instance handles cast without checking, every
// exception let through, GL state put back to the defaults rather than to
// what the host had, and input texture names bound as they come. It keeps
// the contract a host keeps, so fxrun validate must find no failure at
// level 1, only robustness warnings.
//
// FX_SDKLIKE picks one more trait, read when an instance is made:
//
//   (unset)              the traits above only
//   own-clock            the picture moves with a counter of its own, not
//                        with host time
//   wall-clock           the picture steps with the wall clock, four times
//                        a second: runs close together in time look alike
//   one-pixel-apart      every second instance of the process draws the
//                        pixel at the middle of its viewport black or white:
//                        two runs, each with an instance of its own, differ
//                        there and nowhere else
//   throws               an option value naming no option throws out of
//                        plugMain (std::vector::at)
//   no-gl                makes no GL call at all and draws nothing
//   invalid-at-defaults  colour above alpha at the defaults
//   leak-per-frame       a texture made every frame and never freed
//   late-cache           a 24 MB cache made by the third instance of the
//                        process and kept to its end
//   leak-memory          24 MB lost by every instance
//   one-thread           asserts that values are set on the thread that
//                        made the instance
//   logs-at-instantiation  writes a line to the host's log when it makes an
//                        instance, and none when it refuses a call
//   loader-crashes-without-context
//                        its GL loader reads the version string without
//                        checking it, and so crashes when code 18 comes
//                        with no context current
//   thread-state-without-context
//                        its GL loader keeps an error per thread when code
//                        18 comes with no context current (a thread_local
//                        with a destructor, which keeps the library mapped
//                        while that thread lives)
//   slow                 each frame takes FX_SDKLIKE_SECONDS (0.5 if unset);
//                        with FX_SDKLIKE_FRAME_LOG, each frame also appends
//                        a line to that file, so a test can count the frames
//                        of every process that loaded the plug-in
//   hangs                never returns from its third frame
//   crashes              writes through a null pointer in its third frame
//                        (a segmentation fault, an access violation)
//   overflows-stack      recurses without end in its third frame
//   throws-on-a-thread   its third frame starts a thread that throws, which
//                        nothing catches (std::terminate, abort)
//   odd-names            a 16-character name with a Latin-1 byte, a control
//                        character in the id, an escape sequence and bytes
//                        that are no UTF-8 in parameter and option names
//   ignores-allocation   draws through a target of its own, made on the
//                        first frame without looking whether GL could make
//                        it, and answers success whatever happened
//   full-name            Level's name fills its 16-byte field, with no NUL
//                        before the next field's bytes
//   shader-fails         its fragment shader does not compile: it logs the
//                        compiler's words through the host's log callback,
//                        prints that it gives up to the standard output
//                        and refuses every instance
//   remembers-failed-loader
//                        once its GL loader has failed (code 18 with no
//                        context current), refuses every instance after
//   FX_SDKLIKE_SECONDS   with any mode, each frame takes that long, as in
//                        slow
//
// Built twice: with FX_STICKY_SYMBOL the library holds a unique global
// symbol (a function-local static of an inline function with default
// visibility), which keeps it mapped after the host unloads it.
#include <GL/glew.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ffgl/FFGLABI.h"

#ifdef FX_STICKY_SYMBOL
namespace sdklike {
// Outside the anonymous namespace: one copy for the whole process.
inline int& Calls() {
    static int calls = 0;
    return calls;
}
}  // namespace sdklike
#endif

namespace {

std::string Mode() {
    const char* mode = std::getenv("FX_SDKLIKE");
    return mode ? mode : "";
}

const char* kVertex = R"glsl(#version 410 core
out vec2 uv;
void main()
{
    uv = vec2(gl_VertexID & 1, gl_VertexID >> 1) * 2.0;
    gl_Position = vec4(uv * 2.0 - 1.0, 0.0, 1.0);
}
)glsl";

const char* kFragment = R"glsl(#version 410 core
uniform sampler2D inputTexture;
uniform vec2 maxUV;
uniform float level;
uniform vec3 tint;
uniform float flicker;
uniform bool invalid;
uniform ivec2 marked;  // no pixel when negative
in vec2 uv;
out vec4 color;
void main()
{
    vec4 c = texture(inputTexture, uv * maxUV) * level * (1.0 - flicker);
    color = vec4(c.rgb * tint, c.a);
    if (invalid)
        color.rgb = vec3(color.a + 0.25);
    if (ivec2(gl_FragCoord.xy) == marked)
        color = vec4(vec3(color.r > 0.5 ? 0.0 : 1.0), 1.0);
}
)glsl";

const std::vector<std::vector<float>> kTints = {{1, 1, 1}, {1, 0.8f, 0.6f}, {0.6f, 0.8f, 1}};
const char* kTintNames[] = {"None", "Warm", "Cold"};

int instancesMade = 0;
int instancesMarkable = 0;  // made in one-pixel-apart
unsigned framesRendered = 0;  // of every instance: a clock of the plug-in's own
std::vector<char> lateCache;
void* lost = nullptr;

// Deep enough to overflow any stack; the volatile array keeps every frame.
int Recurse(int depth) {
    volatile char frame[4096];
    frame[0] = char(depth);
    return depth > 0 ? Recurse(depth + 1) + frame[0] : 0;
}

// One write of one line with O_APPEND: lines of processes that render at
// once never mix.
void LogFrame() {
    const char* path = std::getenv("FX_SDKLIKE_FRAME_LOG");
    if (!path) return;
    const int fd = open(path, O_WRONLY | O_APPEND | O_CREAT, 0644);
    if (fd < 0) return;
    if (write(fd, "frame\n", 6) != 6) {
        // Nothing to tell: the test that reads the file finds too few lines.
    }
    close(fd);
}

FFMixed UInt(uint32_t value) {
    FFMixed m;
    m.PointerValue = nullptr;
    m.UIntValue = value;
    return m;
}

FFMixed Pointer(const void* pointer) {
    FFMixed m;
    m.PointerValue = const_cast<void*>(pointer);
    return m;
}

FFMixed Float(float value) {
    FFMixed m = UInt(0);
    std::memcpy(&m.UIntValue, &value, sizeof value);
    return m;
}

float FloatIn(FFMixed m) {
    float value;
    std::memcpy(&value, &m.UIntValue, sizeof value);
    return value;
}

FFLogCallback hostLog = nullptr;

GLuint Compile(GLenum kind, const char* source) {
    const GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    return shader;
}

// As plug-ins report a shader that does not compile: the compiler's log,
// through the host's log callback.
bool CompiledAndLogged(GLuint shader) {
    GLint compiled = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
    if (compiled) return true;
    char log[1024] = {};
    glGetShaderInfoLog(shader, sizeof log - 32, nullptr, log);
    char line[1100];
    std::snprintf(line, sizeof line, "fragment shader failed to compile: %s", log);
    if (hostLog) hostLog(line);
    return false;
}

const char* kBrokenFragment = R"glsl(#version 410 core
out vec4 color;
void main()
{
    color = vec4(undeclaredValue);
}
)glsl";

// A name field and the field after it, as a plug-in's own table lays them
// out: a full 16-byte name leaves no NUL.
struct NameField {
    char name[16];
    uint32_t type;
};
const NameField kFullName = {{'c', 'o', 'l', 'o', 'r', '_', 's', 'a', 't', 'u', 'r', 'a', 't', 'i', 'o', 'n'}, 0xC9};

class Effect {
public:
    explicit Effect(const FFGLViewport& viewport) : mode_(Mode()), viewport_(viewport) {
        if (mode_ == "late-cache" && ++instancesMade == 3) lateCache.assign(24 << 20, 1);
        if (mode_ == "leak-memory") lost = std::memset(new char[24 << 20], 1, 24 << 20);
        marked_ = mode_ == "one-pixel-apart" && ++instancesMarkable % 2 == 0;
        if (mode_ == "no-gl") return;
        const GLuint vertex = Compile(GL_VERTEX_SHADER, kVertex);
        const GLuint fragment = Compile(GL_FRAGMENT_SHADER, kFragment);
        program_ = glCreateProgram();
        glAttachShader(program_, vertex);
        glAttachShader(program_, fragment);
        glLinkProgram(program_);
        glDeleteShader(vertex);
        glDeleteShader(fragment);
        glGenVertexArrays(1, &vertexArray_);
    }
    virtual ~Effect() {
        if (mode_ == "no-gl") return;
        glDeleteProgram(program_);
        glDeleteVertexArrays(1, &vertexArray_);
        glDeleteFramebuffers(1, &ownFramebuffer_);
        glDeleteTextures(1, &ownTexture_);
    }

    virtual FFMixed Process(const FFProcessOpenGL* gl) {
        if (gl->numInputTextures < 1 || gl->inputTextures[0] == nullptr) return UInt(ffgl::kFail);
        if (mode_ == "no-gl") return UInt(ffgl::kSuccess);
        if (mode_ == "slow" || std::getenv("FX_SDKLIKE_SECONDS")) {
            const char* seconds = std::getenv("FX_SDKLIKE_SECONDS");
            std::this_thread::sleep_for(std::chrono::duration<double>(seconds ? std::atof(seconds) : 0.5));
            LogFrame();
        }
        if (mode_ == "hangs" && ++frames_ == 3) {
            for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
        }
        if (mode_ == "crashes" && ++frames_ == 3) {
            volatile int* nowhere = nullptr;
            *nowhere = 1;
        }
        if (mode_ == "overflows-stack" && ++frames_ == 3) Recurse(1);
        if (mode_ == "throws-on-a-thread" && ++frames_ == 3) {
            std::thread([] { throw std::runtime_error("thrown on the plug-in's own thread"); }).join();
        }
        const FFGLTexture& input = *gl->inputTextures[0];
        if (mode_ == "leak-per-frame") {
            GLuint texture = 0;
            glGenTextures(1, &texture);
            glBindTexture(GL_TEXTURE_2D, texture);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        }
        glUseProgram(program_);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, input.handle);
        glUniform1i(glGetUniformLocation(program_, "inputTexture"), 0);
        glUniform2f(glGetUniformLocation(program_, "maxUV"),
                    float(input.width) / float(input.hardwareWidth),
                    float(input.height) / float(input.hardwareHeight));
        glUniform1f(glGetUniformLocation(program_, "level"), level_);
        const std::vector<float>& tint = TintColour();
        glUniform3f(glGetUniformLocation(program_, "tint"), tint[0], tint[1], tint[2]);
        glUniform1f(glGetUniformLocation(program_, "flicker"), Flicker());
        glUniform1i(glGetUniformLocation(program_, "invalid"), mode_ == "invalid-at-defaults");
        const GLint middle[2] = {GLint(viewport_.x + viewport_.width / 2),
                                 GLint(viewport_.y + viewport_.height / 2)};
        glUniform2i(glGetUniformLocation(program_, "marked"), marked_ ? middle[0] : -1,
                    marked_ ? middle[1] : -1);
        glBindVertexArray(vertexArray_);
        if (mode_ == "ignores-allocation") {
            DrawThroughOwnTarget(gl->hostFbo);
        } else {
            glDrawArrays(GL_TRIANGLES, 0, 3);
        }
        // Back to GL's defaults, whatever the host had.
        glBindVertexArray(0);
        glBindTexture(GL_TEXTURE_2D, 0);
        glUseProgram(0);
        glDisable(GL_BLEND);
        glDisable(GL_RASTERIZER_DISCARD);
        return UInt(ffgl::kSuccess);
    }

    virtual bool SetParameter(uint32_t index, float value) {
        if (mode_ == "one-thread" && std::this_thread::get_id() != owner_) std::abort();
        if (index == 0) {
            level_ = value;
            return true;
        }
        if (index == 1) {
            tint_ = value;
            if (mode_ == "throws") TintColour();
            return true;
        }
        return false;
    }
    virtual float Parameter(uint32_t index) const { return index == 0 ? level_ : tint_; }
    virtual void Resize(const FFGLViewport& viewport) { viewport_ = viewport; }

private:
    float Flicker() const {
        if (mode_ == "own-clock") return float(framesRendered++ % 3) / 255.0f;
        if (mode_ != "wall-clock") return 0.0f;
        const double seconds =
            std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
        return float(std::floor(std::fmod(seconds, 2.0) * 4.0)) / 16.0f;
    }

    void DrawThroughOwnTarget(GLuint hostFbo) {
        const GLsizei w = static_cast<GLsizei>(viewport_.width);
        const GLsizei h = static_cast<GLsizei>(viewport_.height);
        if (!ownFramebuffer_) {
            glGenTextures(1, &ownTexture_);
            glBindTexture(GL_TEXTURE_2D, ownTexture_);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
            glGenFramebuffers(1, &ownFramebuffer_);
            glBindFramebuffer(GL_FRAMEBUFFER, ownFramebuffer_);
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, ownTexture_, 0);
            glBindTexture(GL_TEXTURE_2D, 0);
            ownWidth_ = w;
            ownHeight_ = h;
        }
        glBindFramebuffer(GL_FRAMEBUFFER, ownFramebuffer_);
        glViewport(0, 0, ownWidth_, ownHeight_);
        glDrawArrays(GL_TRIANGLES, 0, 3);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, ownFramebuffer_);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, hostFbo);
        glBlitFramebuffer(0, 0, ownWidth_, ownHeight_, viewport_.x, viewport_.y,
                          viewport_.x + w, viewport_.y + h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        glBindFramebuffer(GL_FRAMEBUFFER, hostFbo);
        glViewport(viewport_.x, viewport_.y, w, h);
    }

    const std::vector<float>& TintColour() const {
        if (mode_ == "throws") return kTints.at(tint_ >= 0.0f && tint_ < 3.0f ? size_t(tint_) : size_t(-1));
        return kTints[size_t(std::fmin(std::fmax(tint_, 0.0f), 2.0f))];
    }

    std::string mode_;
    std::thread::id owner_ = std::this_thread::get_id();
    FFGLViewport viewport_;
    GLuint program_ = 0;
    GLuint vertexArray_ = 0;
    GLuint ownTexture_ = 0;
    GLuint ownFramebuffer_ = 0;
    GLsizei ownWidth_ = 0;
    GLsizei ownHeight_ = 0;
    float level_ = 1.0f;
    float tint_ = 0.0f;
    int frames_ = 0;
    bool marked_ = false;
};

FFPluginInfo info = {2, 1, {'S', 'D', 'K', 'L'}, {'S', 'D', 'K', '-', 'l', 'i', 'k', 'e'},
                     ffgl::kEffect};
FFPluginExtendedInfo extendedInfo = {1, 0, "An effect as third parties write them", "", 0, nullptr};
const char* kParameterNames[] = {"Level", "Tint"};
// Every byte of the name used, so no NUL ends it.
FFPluginInfo oddInfo = {2, 1, {'O', 'D', '\x01', 'N'}, {'S', 'D', 'K', '-', 'l', 'i', 'k', 'e', ' ', 'c', 'a', 'f', '\xE9', '-', '1', '6'},
                        ffgl::kEffect};
const char* kOddParameterNames[] = {"Level\x1B[31m\tred", "Tint \xFF\xC3("};
const char* kOddTintNames[] = {"None\x7F", "W\xE4rm", "Cold\xED\xA0\x80"};
bool glLoaded = false;
bool loaderFailed = false;
struct LoaderError {
    std::string text;
    ~LoaderError() { text.clear(); }
};
thread_local LoaderError loaderError;

// What GL loaders do first: read the version of the current context.
void ProbeContext() {
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    if (Mode() == "loader-crashes-without-context") {
        volatile char first = version[0];
        (void)first;
    }
    if (Mode() == "thread-state-without-context" && !version) loaderError.text = "no context";
}

FFMixed Global(uint32_t code, FFMixed input) {
    switch (code) {
    case ffgl::kGetInfo: return Pointer(Mode() == "odd-names" ? &oddInfo : &info);
    case ffgl::kGetExtendedInfo: return Pointer(&extendedInfo);
    case ffgl::kInitialiseV2:
    case ffgl::kDeinitialise: return UInt(ffgl::kSuccess);
    case ffgl::kGetNumParameters: return UInt(2);
    case ffgl::kGetPluginCaps:
        switch (input.UIntValue) {
        case ffgl::kCapMinimumInputFrames:
        case ffgl::kCapMaximumInputFrames: return UInt(1);
        default: return UInt(ffgl::kFalse);
        }
    case ffgl::kGetParameterName:
        if (input.UIntValue >= 2) return UInt(ffgl::kFail);
        if (Mode() == "full-name" && input.UIntValue == 0) return Pointer(kFullName.name);
        return Pointer((Mode() == "odd-names" ? kOddParameterNames : kParameterNames)[input.UIntValue]);
    case ffgl::kGetParameterType:
        return input.UIntValue < 2 ? UInt(input.UIntValue == 0 ? ffgl::kTypeStandard : ffgl::kTypeOption)
                                   : UInt(ffgl::kFail);
    case ffgl::kGetParameterDefault:
        return input.UIntValue < 2 ? Float(input.UIntValue == 0 ? 1.0f : 0.0f) : UInt(ffgl::kFail);
    case ffgl::kGetNumParameterElements:
        return input.UIntValue < 2 ? UInt(input.UIntValue == 1 ? 3 : 1) : UInt(ffgl::kFail);
    case ffgl::kGetParameterVisibility: return input.UIntValue < 2 ? UInt(1) : UInt(ffgl::kFail);
    case ffgl::kGetRange: {
        auto* range = static_cast<FFGetRange*>(input.PointerValue);
        if (range->parameterNumber >= 2) return UInt(ffgl::kFail);
        range->range = {0.0f, 1.0f};
        return UInt(ffgl::kSuccess);
    }
    case ffgl::kGetParameterElementName:
    case ffgl::kGetParameterElementValue: {
        const auto* query = static_cast<const FFParameterElement*>(input.PointerValue);
        if (query->parameterNumber != 1 || query->elementNumber >= 3) return UInt(ffgl::kFail);
        const char* const* names = Mode() == "odd-names" ? kOddTintNames : kTintNames;
        return code == ffgl::kGetParameterElementName ? Pointer(names[query->elementNumber])
                                                     : Float(float(query->elementNumber));
    }
    case ffgl::kInstantiateGL: {
        ProbeContext();
        if (Mode() == "remembers-failed-loader" && loaderFailed) return UInt(ffgl::kFail);
        if (Mode() != "no-gl" && !glLoaded) {
            // Debian's GLEW reports a missing GLX display on EGL after
            // loading every entry point.
            const GLenum result = glewInit();
            glLoaded = result == GLEW_OK || GLEW_VERSION_4_1;
            if (!glLoaded) {
                loaderFailed = true;
                return UInt(ffgl::kFail);
            }
        }
        if (Mode() == "shader-fails") {
            const GLuint shader = Compile(GL_FRAGMENT_SHADER, kBrokenFragment);
            const bool compiled = CompiledAndLogged(shader);
            glDeleteShader(shader);
            if (!compiled) {
                std::printf("SDK-like: no program without the fragment shader, instance refused\n");
                return UInt(ffgl::kFail);
            }
        }
        if (hostLog && Mode() == "logs-at-instantiation") {
            char line[] = "Created an instance";
            hostLog(line);
        }
        return Pointer(new Effect(*static_cast<const FFGLViewport*>(input.PointerValue)));
    }
    default: return UInt(ffgl::kFail);
    }
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void SetLogCallback(FFLogCallback log) {
    hostLog = log;
}

extern "C" __attribute__((visibility("default"))) FFMixed plugMain(uint32_t code, FFMixed input,
                                                                   FFInstanceID instance) {
#ifdef FX_STICKY_SYMBOL
    ++sdklike::Calls();
#endif
    switch (code) {
    case ffgl::kProcessOpenGL:
    case ffgl::kSetParameter:
    case ffgl::kGetParameter:
    case ffgl::kResize:
    case ffgl::kDeinstantiateGL:
    case ffgl::kSetTime:
    case ffgl::kSetBeatInfo:
        if (!instance) return UInt(ffgl::kFail);
        break;
    default: return Global(code, input);
    }
    // As the common plug-in code does: the handle is the object.
    Effect* effect = static_cast<Effect*>(instance);
    switch (code) {
    case ffgl::kProcessOpenGL: return effect->Process(static_cast<const FFProcessOpenGL*>(input.PointerValue));
    case ffgl::kSetParameter: {
        const auto* set = static_cast<const FFSetParameter*>(input.PointerValue);
        return UInt(effect->SetParameter(set->parameterNumber, FloatIn(set->newValue)) ? ffgl::kSuccess
                                                                                       : ffgl::kFail);
    }
    case ffgl::kGetParameter:
        return input.UIntValue < 2 ? Float(effect->Parameter(input.UIntValue)) : UInt(ffgl::kFail);
    case ffgl::kResize:
        effect->Resize(*static_cast<const FFGLViewport*>(input.PointerValue));
        return UInt(ffgl::kSuccess);
    case ffgl::kDeinstantiateGL: delete effect; return UInt(ffgl::kSuccess);
    case ffgl::kSetTime:
    case ffgl::kSetBeatInfo: return UInt(ffgl::kSuccess);
    }
    return UInt(ffgl::kFail);
}
