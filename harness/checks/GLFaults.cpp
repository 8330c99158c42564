/*
 * Defines OpenGL creation entry points under their real names, so that calls from a loaded plug-in
 * land here and can be counted, logged and made to fail. Each definition asks Fails() whether this
 * call is the planned one, then either imitates a driver's failure or forwards to the function
 * that Real() finds in the GL library. Plan, counters, log and tag live in one process-wide State.
 * A test sets up the plan with Reset() and FailAt(), arms the faults around the plug-in's call,
 * and reads Calls() or Count() afterwards. Ours() serves the same definitions to code that looks
 * entry points up by name.
 */
#include "harness/checks/GLFaults.h"

#include <GL/gl.h>
#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>

// C linkage keeps the symbol name unmangled and default visibility keeps it exportable; the
// dynamic linker can match a plug-in's reference to it only with both.
#define FX_EXPORT extern "C" __attribute__((visibility("default")))

namespace glfaults {

namespace {

// Shared by all threads and contexts of the process. The two atomics are read without the lock;
// the plan, counters, tag and log are touched only under the mutex.
struct State {
    std::atomic<bool> armed{false};
    // GL_OUT_OF_MEMORY raised by a failed call and not read yet.
    std::atomic<bool> outOfMemory{false};
    // Guards the plan, the counters, the tag and the log together, so a call's index, its verdict
    // and its log entry stay consistent with each other.
    std::mutex mutex;
    // Indexed by the Kind's integer value, so kKinds has to grow with the enum or a new kind would
    // count past the end of the array.
    int counts[kKinds] = {};
    // There is one plan at a time, not one per kind. The kind, n and forGood below mean something
    // only while this is true.
    bool planned = false;
    Kind kind = Kind::kAllocation;
    int n = 0;
    bool forGood = false;
    std::string tag;
    std::vector<Call> calls;
    bool reached = false;  // a definition here ran with the faults armed
};

// A function-local static is built on first use, so an entry point called during another object's
// static initialisation still finds a constructed State.
State& S() {
    static State state;
    return state;
}

// What the GL library behind this program answers for `name`.
void* Real(const char* name) {
    // RTLD_NEXT searches only the libraries after this program in the lookup order. A default
    // lookup could return the definition in this file, which would then call itself without end.
    if (void* f = dlsym(RTLD_NEXT, name)) return f;
    using GetProc = void* (*)(const char*);
    // Functions that the GL library does not export as symbols are asked for by name. The lookup
    // skips this file's own eglGetProcAddress, which would hand back the definition here instead
    // of the driver's.
    static GetProc egl = reinterpret_cast<GetProc>(dlsym(RTLD_NEXT, "eglGetProcAddress"));
    return egl ? egl(name) : nullptr;
}

// Whether this call fails; counts it. `describe` runs only while armed.
bool Fails(Kind kind, const std::function<std::string()>& describe) {
    // With FailAt(kAllocation, 2, false) after a Reset, allocations 0 and 1 pass, number 2 fails
    // and number 3 passes; with forGood true, number 3 and later fail as well. Calls of other
    // kinds advance their own counters and never match the plan.
    State& s = S();
    // Unarmed calls leave here without taking the lock, building a description or using up an
    // index.
    if (!s.armed.load(std::memory_order_relaxed)) return false;
    // Built before the lock is taken, because describing a compile or a link queries the driver
    // for shader sources.
    const std::string what = describe();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.reached = true;
    // The index is the count before this call, which makes the first call number 0. Failed calls
    // use up an index too.
    const int index = s.counts[static_cast<int>(kind)]++;
    const bool failed = s.planned && s.kind == kind && (index == s.n || (s.forGood && index > s.n));
    s.calls.push_back({kind, what, s.tag, failed});
    return failed;
}

// A flag, not a queue: two failures before the next glGetError are reported as one error.
void RaiseOutOfMemory() { S().outOfMemory.store(true); }

// A format not listed comes out as hexadecimal, padded to four digits. Even eight digits with the
// prefix and the terminator take 11 bytes of the 16.
std::string FormatName(GLint format) {
    switch (format) {
    case GL_RGBA8: return "GL_RGBA8";
    case 0x881A: return "GL_RGBA16F";
    case 0x8814: return "GL_RGBA32F";
    case 0x822E: return "GL_R32F";
    case 0x8229: return "GL_R8";
    case GL_RGBA: return "GL_RGBA";
    case GL_RGB8: return "GL_RGB8";
    case 0x81A6: return "GL_DEPTH_COMPONENT24";
    case 0x88F0: return "GL_DEPTH24_STENCIL8";
    default: {
        char text[16];
        std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(format));
        return text;
    }
    }
}

// One-dimensional callers pass a height of 1, so a 256-texel GL_R8 texture reads "glTexImage1D
// 256x1 GL_R8".
std::string Sized(const char* function, GLsizei width, GLsizei height, GLint format) {
    return std::string(function) + " " + std::to_string(width) + "x" + std::to_string(height) +
           " " + FormatName(format);
}

// A short fingerprint of a text, so that calls on different sources tell apart.
std::string Fingerprint(const std::string& text) {
    // The mask keeps the low 32 bits, so the result is always '#' and eight digits. std::hash
    // promises equal values only within one run of the program, so fingerprints from different
    // runs should not be compared.
    char hex[20];
    std::snprintf(hex, sizeof hex, "#%08zx", std::hash<std::string>()(text) & 0xffffffffu);
    return hex;
}

// Needs the context that owns the shader to be current, as do the calls it describes.
std::string ShaderSource(GLuint shader) {
    using GetShaderiv = void (*)(GLuint, GLenum, GLint*);
    using GetShaderSource = void (*)(GLuint, GLsizei, GLsizei*, char*);
    static auto getShaderiv = reinterpret_cast<GetShaderiv>(Real("glGetShaderiv"));
    static auto getSource = reinterpret_cast<GetShaderSource>(Real("glGetShaderSource"));
    // Stays 0 if the query fails, which gives an empty source rather than a garbage length.
    GLint length = 0;
    getShaderiv(shader, 0x8B88 /* GL_SHADER_SOURCE_LENGTH */, &length);
    // The length GL reports includes the terminating NUL, so the buffer has room for it and the
    // returned string ends with that NUL.
    std::string source(length > 0 ? static_cast<size_t>(length) : 0u, '\0');
    if (length > 0) getSource(shader, length, nullptr, &source[0]);
    return source;
}

// Joins the sources of the attached shaders, so that a link can be told apart by what it links.
std::string ProgramSources(GLuint program) {
    using GetAttached = void (*)(GLuint, GLsizei, GLsizei*, GLuint*);
    static auto getAttached = reinterpret_cast<GetAttached>(Real("glGetAttachedShaders"));
    GLuint shaders[8] = {};
    GLsizei count = 0;
    // GL writes at most the 8 names asked for and reports that number, so the loop stays inside
    // the array; further shaders do not enter the fingerprint.
    getAttached(program, 8, &count, shaders);
    std::string all;
    for (GLsizei i = 0; i < count; ++i) all += ShaderSource(shaders[i]);
    return all;
}

}  // namespace

const char* KindName(Kind kind) {
    switch (kind) {
    case Kind::kAllocation: return "allocation";
    case Kind::kFramebufferCheck: return "framebuffer check";
    case Kind::kCompile: return "shader compile";
    case Kind::kLink: return "program link";
    case Kind::kObjectName: return "object name";
    }
    // Reached only by a value outside the enum. Without a default case, compilers can warn when a
    // new Kind has no name here.
    return "?";
}

// A plain flag for the whole process, not a nesting count: if two ArmedScopes overlap, the end of
// the first one disarms both. Calls from any thread count while it is set.
void Arm(bool armed) { S().armed.store(armed); }
bool Armed() { return S().armed.load(); }

// The tag and the armed flag survive a reset; a test that wants a fresh tag has to set one.
void Reset() {
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    for (int& count : s.counts) count = 0;
    s.planned = false;
    s.calls.clear();
}

// Replaces any earlier plan but leaves the counters alone. After five allocations, n = 3 without
// forGood never matches, since the next index is 5; with forGood that next call fails at once.
void FailAt(Kind kind, int n, bool forGood) {
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.planned = true;
    s.kind = kind;
    s.n = n;
    s.forGood = forGood;
}

// An out-of-memory error already raised stays pending, and a shader whose source was replaced by a
// failed compile keeps the broken one.
void Lift() {
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.planned = false;
}

// The tag is copied into each logged call, so a change affects only the calls that follow.
void SetTag(const std::string& tag) {
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.tag = tag;
}

// Returns a copy taken under the lock, so the caller can walk it while other threads go on adding
// calls.
std::vector<Call> Calls() {
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.calls;
}

// Also the index the next armed call of this kind will get. A trial run that counts 7 therefore
// gives the values 0 to 6 to try in FailAt.
int Count(Kind kind) {
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.counts[static_cast<int>(kind)];
}

}  // namespace glfaults

using glfaults::Kind;
using glfaults::Real;

// The real function of the same name and type, looked up once.
#define FX_REAL(name) \
    static const auto real = reinterpret_cast<decltype(&name)>(Real(#name))

// Works whether or not the faults are armed, so an error raised during a plug-in's call can still
// be read after it.
FX_EXPORT GLenum glGetError() {
    FX_REAL(glGetError);
    // The exchange reads and clears in one step, so each raised error is delivered once. The
    // driver is not asked on this path, and an error of its own stays queued for the next call.
    if (glfaults::S().outOfMemory.exchange(false)) return GL_OUT_OF_MEMORY;
    return real();
}

// Allocation.

FX_EXPORT void glTexImage2D(GLenum target, GLint level, GLint internalFormat, GLsizei width,
                            GLsizei height, GLint border, GLenum format, GLenum type,
                            const void* pixels) {
    FX_REAL(glTexImage2D);
    // Every mipmap level specified is a call of its own: a 480x270 level 0 and a 240x135 level 1
    // use up two indices.
    if (glfaults::Fails(Kind::kAllocation,
                        [&] { return glfaults::Sized("glTexImage2D", width, height, internalFormat); })) {
        glfaults::RaiseOutOfMemory();
        // Nothing reaches the driver, so the level keeps whatever image it had before, or none if
        // it was new.
        return;
    }
    real(target, level, internalFormat, width, height, border, format, type, pixels);
}

FX_EXPORT void glTexImage1D(GLenum target, GLint level, GLint internalFormat, GLsizei width,
                            GLint border, GLenum format, GLenum type, const void* pixels) {
    FX_REAL(glTexImage1D);
    if (glfaults::Fails(Kind::kAllocation,
                        [&] { return glfaults::Sized("glTexImage1D", width, 1, internalFormat); })) {
        glfaults::RaiseOutOfMemory();
        return;
    }
    real(target, level, internalFormat, width, border, format, type, pixels);
}

FX_EXPORT void glTexImage3D(GLenum target, GLint level, GLint internalFormat, GLsizei width,
                            GLsizei height, GLsizei depth, GLint border, GLenum format, GLenum type,
                            const void* pixels) {
    FX_REAL(glTexImage3D);
    // The depth is appended after the format, so a 32x32x16 texture reads "glTexImage3D 32x32
    // GL_RGBA8x16".
    if (glfaults::Fails(Kind::kAllocation, [&] {
            return glfaults::Sized("glTexImage3D", width, height, internalFormat) + "x" +
                   std::to_string(depth);
        })) {
        glfaults::RaiseOutOfMemory();
        return;
    }
    real(target, level, internalFormat, width, height, depth, border, format, type, pixels);
}

// The parameter and argument lists are passed in parentheses and pasted as they stand; w, h and f
// are expressions over those parameter names and serve only the description.
#define FX_STORAGE(name, params, args, w, h, f)                                            \
    FX_EXPORT void name params {                                                           \
        FX_REAL(name);                                                                     \
        if (glfaults::Fails(Kind::kAllocation, [&] { return glfaults::Sized(#name, w, h, f); })) { \
            glfaults::RaiseOutOfMemory();                                                  \
            return;                                                                        \
        }                                                                                  \
        real args;                                                                         \
    }

// One storage call covers all its levels and so takes a single index, unlike glTexImage*. Level,
// sample and depth counts are forwarded but do not show in the description.
FX_STORAGE(glTexStorage1D, (GLenum t, GLsizei l, GLenum f, GLsizei w), (t, l, f, w), w, 1, f)
FX_STORAGE(glTexStorage2D, (GLenum t, GLsizei l, GLenum f, GLsizei w, GLsizei h), (t, l, f, w, h),
           w, h, f)
FX_STORAGE(glTexStorage3D, (GLenum t, GLsizei l, GLenum f, GLsizei w, GLsizei h, GLsizei d),
           (t, l, f, w, h, d), w, h, f)
FX_STORAGE(glTextureStorage2D, (GLuint t, GLsizei l, GLenum f, GLsizei w, GLsizei h),
           (t, l, f, w, h), w, h, f)
FX_STORAGE(glTexImage2DMultisample,
           (GLenum t, GLsizei s, GLenum f, GLsizei w, GLsizei h, GLboolean fixed),
           (t, s, f, w, h, fixed), w, h, f)
FX_STORAGE(glRenderbufferStorage, (GLenum t, GLenum f, GLsizei w, GLsizei h), (t, f, w, h), w, h, f)
FX_STORAGE(glRenderbufferStorageMultisample, (GLenum t, GLsizei s, GLenum f, GLsizei w, GLsizei h),
           (t, s, f, w, h), w, h, f)
FX_STORAGE(glNamedRenderbufferStorage, (GLuint r, GLenum f, GLsizei w, GLsizei h), (r, f, w, h), w,
           h, f)

// A buffer's data store: failed, the buffer keeps none (a new one stays
// empty), as a driver out of memory leaves it.
#define FX_BUFFER_STORE(name, params, args, size)                                              \
    FX_EXPORT void name params {                                                               \
        FX_REAL(name);                                                                         \
        if (glfaults::Fails(Kind::kAllocation,                                                 \
                            [&] { return std::string(#name " ") + std::to_string(size) + " bytes"; })) { \
            glfaults::RaiseOutOfMemory();                                                      \
            return;                                                                            \
        }                                                                                      \
        real args;                                                                             \
    }

FX_BUFFER_STORE(glBufferData, (GLenum t, GLsizeiptr s, const void* d, GLenum u), (t, s, d, u), s)
FX_BUFFER_STORE(glBufferStorage, (GLenum t, GLsizeiptr s, const void* d, GLbitfield f), (t, s, d, f), s)
FX_BUFFER_STORE(glNamedBufferData, (GLuint b, GLsizeiptr s, const void* d, GLenum u), (b, s, d, u), s)
FX_BUFFER_STORE(glNamedBufferStorage, (GLuint b, GLsizeiptr s, const void* d, GLbitfield f), (b, s, d, f), s)

// Framebuffer completeness.

FX_EXPORT GLenum glCheckFramebufferStatus(GLenum target) {
    FX_REAL(glCheckFramebufferStatus);
    // The driver is asked even when the answer will be replaced, so any GL error the check itself
    // causes is raised as usual. The failure shows in the returned status alone; no out-of-memory
    // error goes with it.
    const GLenum status = real(target);
    if (glfaults::Fails(Kind::kFramebufferCheck, [] { return std::string("glCheckFramebufferStatus"); }))
        return 0x8CDD;  // GL_FRAMEBUFFER_UNSUPPORTED
    return status;
}

FX_EXPORT GLenum glCheckNamedFramebufferStatus(GLuint framebuffer, GLenum target) {
    FX_REAL(glCheckNamedFramebufferStatus);
    const GLenum status = real(framebuffer, target);
    // Shares its counter with glCheckFramebufferStatus: one call to each, in either order, takes
    // indices 0 and 1.
    if (glfaults::Fails(Kind::kFramebufferCheck,
                        [] { return std::string("glCheckNamedFramebufferStatus"); }))
        return 0x8CDD;
    return status;
}

// Compile and link: made to fail for real, so a plug-in that does not look
// at the status meets what it would meet with a driver that failed them.

FX_EXPORT void glCompileShader(GLuint shader) {
    FX_REAL(glCompileShader);
    // The description fingerprints the source the plug-in supplied, so it has to be taken before
    // that source is overwritten below.
    if (glfaults::Fails(Kind::kCompile, [&] {
            return "glCompileShader " + glfaults::Fingerprint(glfaults::ShaderSource(shader));
        })) {
        using ShaderSource = void (*)(GLuint, GLsizei, const char* const*, const GLint*);
        static auto shaderSource = reinterpret_cast<ShaderSource>(Real("glShaderSource"));
        const char* broken =
            "#version 410 core\n#error this compile was made to fail by the host's resource check\n";
        // A null length array tells GL that the string is NUL-terminated. The replacement stays in
        // the shader object, so compiling it again fails until new source is given.
        shaderSource(shader, 1, &broken, nullptr);
    }
    // Runs in both cases, so the compile status and the log come from the driver itself.
    real(shader);
}

FX_EXPORT void glLinkProgram(GLuint program) {
    FX_REAL(glLinkProgram);
    if (!glfaults::Fails(Kind::kLink, [&] {
            return "glLinkProgram " + glfaults::Fingerprint(glfaults::ProgramSources(program));
        })) {
        real(program);
        return;
    }
    // A shader that was never compiled makes any link fail.
    using CreateShader = GLuint (*)(GLenum);
    using OnShader = void (*)(GLuint, GLuint);
    using DeleteShader = void (*)(GLuint);
    // These come from Real() because this file's glCreateShader would count the helper shader as
    // one of the plug-in's objects and might fail it.
    static auto createShader = reinterpret_cast<CreateShader>(Real("glCreateShader"));
    static auto attach = reinterpret_cast<OnShader>(Real("glAttachShader"));
    static auto detach = reinterpret_cast<OnShader>(Real("glDetachShader"));
    static auto deleteShader = reinterpret_cast<DeleteShader>(Real("glDeleteShader"));
    const GLuint uncompiled = createShader(0x8B31 /* GL_VERTEX_SHADER */);
    attach(program, uncompiled);
    real(program);
    // Detaching leaves the program with the shaders the plug-in attached, so a later link can
    // succeed. It also comes before the deletion because GL only marks an attached shader for
    // deletion.
    detach(program, uncompiled);
    deleteShader(uncompiled);
}

// Object names.

// A call that names `n` objects: failed, it names none and runs out of
// memory, as a driver does.
#define FX_NAMING_CALL(name, parameters, ...)                                      \
    FX_EXPORT void name parameters {                                               \
        FX_REAL(name);                                                             \
        if (glfaults::Fails(Kind::kObjectName, [] { return std::string(#name); })) { \
            for (GLsizei i = 0; i < n && names; ++i) names[i] = 0;                 \
            glfaults::RaiseOutOfMemory();                                          \
            return;                                                                \
        }                                                                          \
        real(__VA_ARGS__);                                                         \
    }
// The parameters must be called n and names, since the body of FX_NAMING_CALL uses both to zero
// the output.
#define FX_GEN(name) FX_NAMING_CALL(name, (GLsizei n, GLuint* names), n, names)
// The calls that name objects of a kind given by a target.
#define FX_GEN_FOR_TARGET(name) \
    FX_NAMING_CALL(name, (GLenum target, GLsizei n, GLuint* names), target, n, names)

// A call counts once however many names it asks for: glGenTextures with n = 3 takes one index, and
// when it fails all three names are set to 0.
FX_GEN(glGenTextures)
FX_GEN(glGenFramebuffers)
FX_GEN(glGenRenderbuffers)
FX_GEN(glGenBuffers)
FX_GEN(glGenVertexArrays)
FX_GEN(glGenQueries)
FX_GEN(glGenSamplers)
FX_GEN(glGenTransformFeedbacks)
FX_GEN(glGenProgramPipelines)
FX_GEN(glCreateFramebuffers)
FX_GEN(glCreateRenderbuffers)
FX_GEN(glCreateBuffers)
FX_GEN(glCreateVertexArrays)
FX_GEN(glCreateSamplers)
FX_GEN(glCreateTransformFeedbacks)
FX_GEN(glCreateProgramPipelines)

FX_GEN_FOR_TARGET(glCreateTextures)
FX_GEN_FOR_TARGET(glCreateQueries)

FX_EXPORT GLuint glCreateShader(GLenum type) {
    FX_REAL(glCreateShader);
    if (glfaults::Fails(Kind::kObjectName, [] { return std::string("glCreateShader"); })) {
        glfaults::RaiseOutOfMemory();
        // Zero is GL's own answer when no shader could be created, and it is never the name of
        // one.
        return 0;
    }
    return real(type);
}

FX_EXPORT GLuint glCreateProgram() {
    FX_REAL(glCreateProgram);
    if (glfaults::Fails(Kind::kObjectName, [] { return std::string("glCreateProgram"); })) {
        glfaults::RaiseOutOfMemory();
        return 0;
    }
    return real();
}

FX_EXPORT GLuint glCreateShaderProgramv(GLenum type, GLsizei count, const char* const* sources) {
    FX_REAL(glCreateShaderProgramv);
    // This call also compiles and links, but it is counted and failed here as an object name, so
    // plans for compiles or links do not match it.
    if (glfaults::Fails(Kind::kObjectName, [] { return std::string("glCreateShaderProgramv"); })) {
        glfaults::RaiseOutOfMemory();
        return 0;
    }
    return real(type, count, sources);
}

// Entry points asked for by name get the definitions above.

namespace {

using Entry = void (*)();
// The text and the address come from the same token, so an entry cannot pair a name with another
// function. The common pointer type has to be cast back to the function's real type before a call.
#define FX_ENTRY(name) {#name, reinterpret_cast<Entry>(&name)}

// An entry point defined above also needs its line in this table; otherwise a plug-in that looks
// it up by name gets the driver's function and its calls go uncounted. The order of the lines does
// not matter.
Entry Ours(const char* name) {
    static const struct {
        const char* name;
        Entry entry;
    } kOurs[] = {
        FX_ENTRY(glGetError),
        FX_ENTRY(glTexImage1D),
        FX_ENTRY(glTexImage2D),
        FX_ENTRY(glTexImage3D),
        FX_ENTRY(glTexStorage1D),
        FX_ENTRY(glTexStorage2D),
        FX_ENTRY(glTexStorage3D),
        FX_ENTRY(glTextureStorage2D),
        FX_ENTRY(glTexImage2DMultisample),
        FX_ENTRY(glRenderbufferStorage),
        FX_ENTRY(glRenderbufferStorageMultisample),
        FX_ENTRY(glNamedRenderbufferStorage),
        FX_ENTRY(glBufferData),
        FX_ENTRY(glBufferStorage),
        FX_ENTRY(glNamedBufferData),
        FX_ENTRY(glNamedBufferStorage),
        FX_ENTRY(glCheckFramebufferStatus),
        FX_ENTRY(glCheckNamedFramebufferStatus),
        FX_ENTRY(glCompileShader),
        FX_ENTRY(glLinkProgram),
        FX_ENTRY(glGenTextures),
        FX_ENTRY(glGenFramebuffers),
        FX_ENTRY(glGenRenderbuffers),
        FX_ENTRY(glGenBuffers),
        FX_ENTRY(glGenVertexArrays),
        FX_ENTRY(glGenQueries),
        FX_ENTRY(glGenSamplers),
        FX_ENTRY(glGenTransformFeedbacks),
        FX_ENTRY(glGenProgramPipelines),
        FX_ENTRY(glCreateFramebuffers),
        FX_ENTRY(glCreateRenderbuffers),
        FX_ENTRY(glCreateBuffers),
        FX_ENTRY(glCreateVertexArrays),
        FX_ENTRY(glCreateSamplers),
        FX_ENTRY(glCreateTransformFeedbacks),
        FX_ENTRY(glCreateProgramPipelines),
        FX_ENTRY(glCreateTextures),
        FX_ENTRY(glCreateQueries),
        FX_ENTRY(glCreateShader),
        FX_ENTRY(glCreateProgram),
        FX_ENTRY(glCreateShaderProgramv),
    };
    // A null name matches nothing and is left to the real lookup; strcmp could not take it.
    if (!name) return nullptr;
    for (const auto& ours : kOurs)
        if (std::strcmp(name, ours.name) == 0) return ours.entry;
    return nullptr;
}

}  // namespace

FX_EXPORT void (*glXGetProcAddressARB(const GLubyte* name))() {
    using Get = void (*(*)(const GLubyte*))();
    static const auto real = reinterpret_cast<Get>(dlsym(RTLD_NEXT, "glXGetProcAddressARB"));
    // Ours are returned even while unarmed, because a loader usually fetches its pointers once and
    // keeps them. Whether a call counts is decided each time it is made.
    if (auto ours = Ours(reinterpret_cast<const char*>(name))) return ours;
    // Null when no library behind this program provides the lookup, which callers read as an
    // unknown function.
    return real ? real(name) : nullptr;
}

FX_EXPORT void (*glXGetProcAddress(const GLubyte* name))() {
    using Get = void (*(*)(const GLubyte*))();
    static const auto real = reinterpret_cast<Get>(dlsym(RTLD_NEXT, "glXGetProcAddress"));
    if (auto ours = Ours(reinterpret_cast<const char*>(name))) return ours;
    return real ? real(name) : nullptr;
}

FX_EXPORT void (*eglGetProcAddress(const char* name))() {
    using Get = void (*(*)(const char*))();
    // Looks past this definition, as the GLX versions do, so the fallback cannot end up calling
    // itself.
    static const auto real = reinterpret_cast<Get>(dlsym(RTLD_NEXT, "eglGetProcAddress"));
    if (auto ours = Ours(name)) return ours;
    return real ? real(name) : nullptr;
}

// Checks one creation function for direct calls and one lookup function for calls by name, then
// that there is a real function to forward to. It touches none of the shared state, so it can be
// asked before anything is armed.
bool glfaults::Interposed() {
    // The dynamic linker resolves a plug-in's calls to the first definition
    // it finds: ours only when this program exports it.
    return dlsym(RTLD_DEFAULT, "glGenTextures") == reinterpret_cast<void*>(&glGenTextures) &&
           dlsym(RTLD_DEFAULT, "glXGetProcAddressARB") ==
               reinterpret_cast<void*>(&glXGetProcAddressARB) &&
           Real("glGenTextures") != nullptr;
}
