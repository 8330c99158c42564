/*
 * Turns a vertex and a fragment text into a linked program and sends uniform values to it, sharing
 * both program and values through the per-context cache. Compile does all the work in one call, or
 * collects what an earlier Start left with the driver for the same text. On success both paths end
 * with a cache entry held, and the setters then go through Location for the uniform and Changes to
 * decide whether a GL call is needed. The program must be current before a setter runs, since the
 * glUniform calls write to whichever program is current.
 */
#include "gpu/ShaderProgram.h"

#include <cstdio>
#include <cstring>

#include "gpu/CreationErrors.h"
#include "gpu/HostState.h"
#include "gpu/Limits.h"
#include "platform/Platform.h"

namespace gpu {

namespace {

// Flushed at once, so the text is out even if the process dies soon afterwards.
void ReportLog(const char* prefix, const std::string& name, const std::string& log) {
    const std::string text = prefix + name + ": " + log + "\n";
    platform::DebuggerOutput(text);
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
}

const char* StagePrefix(GLenum stage) {
    return stage == GL_VERTEX_SHADER ? "Vertex Shader error: " : "Fragment Shader error: ";
}

constexpr const char* kNoShader = "could not create a shader object";

// The shader object with its compile under way, its status unread; 0 when
// GL could not make one.
GLuint StartStage(GLenum stage, const std::string& source) {
    const GLuint shader = glCreateShader(stage);
    if (!shader) return 0;
    const char* text = source.c_str();
    // The null length array makes GL read up to the terminating zero, so a zero byte inside the
    // source would end it early.
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    return shader;
}

// True when `shader` compiled; otherwise its log is reported.
bool StageCompiled(GLenum stage, const std::string& name, GLuint shader) {
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok == GL_TRUE) return true;

    GLint length = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    // GL counts the terminating zero in the length: a log of "bad" reports 4, four bytes are
    // filled, and the pop below leaves 3. A driver with no log reports 0 and the string stays
    // empty.
    std::string log(length > 0 ? static_cast<size_t>(length) : 0u, '\0');
    if (length > 0) glGetShaderInfoLog(shader, length, nullptr, &log[0]);
    if (!log.empty() && log.back() == '\0') log.pop_back();
    ReportLog(StagePrefix(stage), name, log);
    return false;
}

// The shader object, or 0 after its log was reported.
GLuint CompileStage(GLenum stage, const std::string& name, const std::string& source) {
    const GLuint shader = StartStage(stage, source);
    if (!shader) {
        ReportLog(StagePrefix(stage), name, kNoShader);
        return 0;
    }
    if (StageCompiled(stage, name, shader)) return shader;
    glDeleteShader(shader);
    return 0;
}

// True when `program` linked; otherwise its log is reported.
bool ProgramLinked(const std::string& name, GLuint program) {
    GLint linked = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (linked == GL_TRUE) return true;
    // A fixed buffer, so a link log is cut to 1023 characters and its terminator.
    char log[1024] = {0};
    glGetProgramInfoLog(program, sizeof log, nullptr, log);
    ReportLog("Fragment Shader error: ", name, log);
    return false;
}

}  // namespace

bool ShaderProgram::Compile(const std::string& name, const std::string& vertex,
                            const std::string& fragment) {
    if (vertex.empty() || fragment.empty()) return false;
    void* context = platform::CurrentGLContext();
    std::string key = ProgramCache::MakeKey(vertex, fragment);
    // Must come before Release, which would throw the started work away. The key is made from the
    // two texts alone, so a different name still matches, and the logs then carry the name given
    // to Start.
    if (started_.active && started_.key == key) return FinishStarted(context);
    Release();

    ProgramCache& cache = ProgramCache::Get();
    if (ProgramCache::Entry* entry = cache.Adopt(context, key)) {
        entry_ = entry;
        program_ = entry->program;
        return true;
    }

    // A name GL could not make comes with an error; it is ours to read.
    const CreationErrors errors;
    // The stages go one at a time: when the vertex stage fails, the fragment text is never
    // compiled and only one log appears.
    const GLuint vertexShader = CompileStage(GL_VERTEX_SHADER, name, vertex);
    if (!vertexShader) return false;
    const GLuint fragmentShader = CompileStage(GL_FRAGMENT_SHADER, name, fragment);
    if (!fragmentShader) {
        glDeleteShader(vertexShader);
        return false;
    }
    GLuint program = glCreateProgram();
    if (program) {
        glAttachShader(program, vertexShader);
        glAttachShader(program, fragmentShader);
        glLinkProgram(program);
        if (!ProgramLinked(name, program)) {
            glDeleteProgram(program);
            program = 0;
        } else {
            // A deleted shader lives on while it is attached to a program, so detaching lets the
            // deletes below really free both.
            glDetachShader(program, vertexShader);
            glDetachShader(program, fragmentShader);
        }
    }
    glDeleteShader(vertexShader);
    glDeleteShader(fragmentShader);
    if (!program) return false;

    program_ = program;
    entry_ = cache.Add(context, std::move(key), program_);
    return true;
}

void ShaderProgram::Start(const ProgramText& text) {
    // Returning here leaves whatever the object already holds untouched, and a later Compile does
    // the whole job.
    if (!CurrentLimits().parallelCompile || text.vertex.empty() || text.fragment.empty()) return;
    void* context = platform::CurrentGLContext();
    std::string key = ProgramCache::MakeKey(text.vertex, text.fragment);
    // The same text is already with the driver; going on would discard that work and begin it
    // again.
    if (started_.active && started_.key == key) return;
    Release();
    if (ProgramCache::Entry* entry = ProgramCache::Get().Adopt(context, key)) {
        entry_ = entry;
        program_ = entry->program;
        return;
    }

    // The calls of a compile made one after another, in its order, with
    // every status left unread. A name the driver cannot make stops the
    // start there; Compile reports it when it comes to it.
    const CreationErrors errors;
    // Set before any GL object is made, so a start that stops halfway still counts: the next
    // Compile of this text finds the zero name in FinishStarted and fails there.
    started_.active = true;
    started_.key = std::move(key);
    started_.name = text.name;
    const GLuint vertex = started_.vertex = StartStage(GL_VERTEX_SHADER, text.vertex);
    if (!vertex) return;
    const GLuint fragment = started_.fragment = StartStage(GL_FRAGMENT_SHADER, text.fragment);
    if (!fragment) return;
    const GLuint program = glCreateProgram();
    started_.program = program;
    if (!program) return;
    glAttachShader(program, vertex);
    glAttachShader(program, fragment);
    // The shaders stay attached and undeleted, because FinishStarted still has to read their
    // compile statuses.
    glLinkProgram(program);
}

bool ShaderProgram::FinishStarted(void* context) {
    // Moving copies the plain GL names and leaves them behind, so the reset on the next line is
    // what stops a later ReleaseStarted from deleting them a second time.
    Started started = std::move(started_);
    started_ = Started();
    const CreationErrors errors;
    // What a compile made one after another reports, in its order: the
    // first stage that could not be made or did not compile, else the link.
    const std::string& name = started.name;
    const auto stageMade = [&name](GLenum stage, GLuint shader) {
        if (shader) return StageCompiled(stage, name, shader);
        ReportLog(StagePrefix(stage), name, kNoShader);
        return false;
    };
    // The chain stops at the first failure, so a broken vertex stage hides the fragment and link
    // logs. A program name of 0 fails without a log, as it does in Compile.
    const bool linked = stageMade(GL_VERTEX_SHADER, started.vertex) &&
                        stageMade(GL_FRAGMENT_SHADER, started.fragment) && started.program &&
                        ProgramLinked(name, started.program);
    if (linked) {
        glDetachShader(started.program, started.vertex);
        glDetachShader(started.program, started.fragment);
    }
    if (started.vertex) glDeleteShader(started.vertex);
    if (started.fragment) glDeleteShader(started.fragment);
    if (!linked) {
        if (started.program) glDeleteProgram(started.program);
        return false;
    }

    // Another user may have linked the same text meanwhile: one program per
    // text and context.
    ProgramCache& cache = ProgramCache::Get();
    if (ProgramCache::Entry* entry = cache.Adopt(context, started.key)) {
        // Nothing else refers to this duplicate yet, so it can be deleted directly instead of
        // through the cache.
        glDeleteProgram(started.program);
        entry_ = entry;
        program_ = entry->program;
        return true;
    }
    program_ = started.program;
    entry_ = cache.Add(context, std::move(started.key), program_);
    return true;
}

// Drops unfinished work without reading a status. Shaders still attached are only marked by their
// deletes and go when the program is deleted.
void ShaderProgram::ReleaseStarted() {
    if (started_.vertex) glDeleteShader(started_.vertex);
    if (started_.fragment) glDeleteShader(started_.fragment);
    if (started_.program) glDeleteProgram(started_.program);
    started_ = Started();
}

void ShaderProgram::Release() {
    // Every program this object holds came through the cache, which deletes
    // it with its last user.
    if (entry_) ProgramCache::Get().Release(entry_);
    entry_ = nullptr;
    program_ = 0;
    ReleaseStarted();
}

void ShaderProgram::Use() const { UseProgram(program_); }

// A name the program lacks is remembered as -1 too, so it is looked up only once. With no entry
// held the answer is also -1, which turns every setter into a no-op.
GLint ShaderProgram::Location(const std::string& name) {
    if (!entry_) return -1;
    auto it = entry_->locations.find(name);
    if (it != entry_->locations.end()) return it->second;
    const GLint location = glGetUniformLocation(program_, name.c_str());
    entry_->locations.emplace(name, location);
    return location;
}

// Compares with the values kept in the shared cache entry. After SetVec2 with (1.0, 0.5) the entry
// holds 0x3F800000, 0x3F000000, 0, 0; the same call again returns false, while (1.0, 0.25)
// replaces the record and returns true. The record changes before the caller sends the value, so a
// setter run while another program is current would leave it out of step. The check for a negative
// location also keeps a null entry_ from being used.
bool ShaderProgram::Changes(GLint location, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    if (location < 0) return false;
    const std::array<uint32_t, 4> bits = {a, b, c, d};
    auto [it, added] = entry_->values.try_emplace(location, bits);
    // The first value for a location is sent even when it is zero.
    if (added) return true;
    if (it->second == bits) return false;
    it->second = bits;
    return true;
}

namespace {
uint32_t Bits(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}
}  // namespace

void ShaderProgram::SetFloat(const std::string& name, float v) {
    const GLint l = Location(name);
    if (Changes(l, Bits(v), 0)) glUniform1f(l, v);
}

void ShaderProgram::SetVec2(const std::string& name, float x, float y) {
    const GLint l = Location(name);
    if (Changes(l, Bits(x), Bits(y))) glUniform2f(l, x, y);
}

void ShaderProgram::SetVec4(const std::string& name, float x, float y, float z, float w) {
    const GLint l = Location(name);
    if (Changes(l, Bits(x), Bits(y), Bits(z), Bits(w))) glUniform4f(l, x, y, z, w);
}

void ShaderProgram::SetInt(const std::string& name, int v) {
    const GLint l = Location(name);
    // The cast keeps the bit pattern, so -1 is recorded as 0xFFFFFFFF and still differs from every
    // other int.
    if (Changes(l, static_cast<uint32_t>(v), 0)) glUniform1i(l, v);
}

void ShaderProgram::SetIVec2(const std::string& name, int x, int y) {
    const GLint l = Location(name);
    if (Changes(l, static_cast<uint32_t>(x), static_cast<uint32_t>(y))) glUniform2i(l, x, y);
}

}  // namespace gpu
