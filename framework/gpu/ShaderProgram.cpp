/*
 * Builds a GL program from shader texts, or takes over one the cache already holds for the same
 * texts and context. Compile tries the cache first; on a miss it compiles the stages, links them,
 * drops the stage objects and hands the program to the cache. From then on entry_ marks the
 * program as held through the cache, which decides how Release lets go of it. The setters share a
 * map of uniform locations that is emptied whenever the program changes.
 */
#include "framework/gpu/ShaderProgram.h"

#include <cstdio>

#include "platform/Platform.h"

namespace fx {

namespace {

const char* PrefixOf(GLenum stage) {
    switch (stage) {
        case GL_VERTEX_SHADER: return "Vertex Shader error: ";
        case GL_GEOMETRY_SHADER: return "Geometry Shader error: ";
        default: return "Fragment Shader error: ";
    }
}

void ReportLog(GLenum stage, const std::string& log) {
    const std::string text = PrefixOf(stage) + log + "\n";
    platform::DebuggerOutput(text);
    std::fputs(text.c_str(), stdout);
    // Flushed at once, so the message is not lost in the buffer if the process ends abruptly.
    std::fflush(stdout);
}

}  // namespace

// Returns 0 on failure with the shader object already deleted, so the caller has nothing to free
// for that stage.
GLuint ShaderProgram::CompileStage(GLenum stage, const std::string& source) {
    GLuint shader = glCreateShader(stage);
    if (!shader) {
        ReportLog(stage, "could not create a shader object");
        return 0;
    }
    const char* text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok != GL_TRUE) {
        GLint length = 0;
        glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
        std::string log(length > 0 ? static_cast<size_t>(length) : 0u, '\0');
        if (length > 0) glGetShaderInfoLog(shader, length, nullptr, &log[0]);
        // The reported length counts the closing null: a log "ab" gives length 3, and the third
        // character is dropped here.
        if (!log.empty() && log.back() == '\0') log.pop_back();
        ReportLog(stage, log);
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

bool ShaderProgram::Compile(const std::string& vertex, const std::string& geometry,
                            const std::string& fragment,
                            const std::vector<std::string>& varyings) {
    if (vertex.empty()) return false;
    // A program without a fragment stage is accepted only when it captures varyings. Both checks
    // come before Release, so a refused call leaves the present program in place.
    if (fragment.empty() && varyings.empty()) return false;
    Release();

    void* context = platform::CurrentGLContext();
    std::string key = ProgramCache::MakeKey(vertex, geometry, fragment, varyings);
    ProgramCache& cache = ProgramCache::Get();
    if (ProgramCache::Entry* entry = cache.Adopt(context, key)) {
        entry_ = entry;
        program_ = entry->program;
        varyings_ = varyings;
        locations_.clear();
        return true;
    }

    vertex_ = CompileStage(GL_VERTEX_SHADER, vertex);
    // The comma runs Release first, which frees the stages made so far, and then returns false.
    if (!vertex_) return Release(), false;
    if (!geometry.empty()) {
        geometry_ = CompileStage(GL_GEOMETRY_SHADER, geometry);
        if (!geometry_) return Release(), false;
    }
    if (!fragment.empty()) {
        fragment_ = CompileStage(GL_FRAGMENT_SHADER, fragment);
        if (!fragment_) return Release(), false;
    }
    program_ = glCreateProgram();
    if (!program_) return Release(), false;
    glAttachShader(program_, vertex_);
    if (geometry_) glAttachShader(program_, geometry_);
    if (fragment_) glAttachShader(program_, fragment_);
    // Varyings take effect at link time, so they must be named before glLinkProgram. Interleaved,
    // they all go into one buffer.
    if (!varyings.empty()) {
        std::vector<const char*> names;
        for (const std::string& name : varyings) names.push_back(name.c_str());
        glTransformFeedbackVaryings(program_, static_cast<GLsizei>(names.size()), names.data(),
                                    GL_INTERLEAVED_ATTRIBS);
    }
    glLinkProgram(program_);
    GLint linked = GL_FALSE;
    glGetProgramiv(program_, GL_LINK_STATUS, &linked);
    if (linked != GL_TRUE) {
        char log[1024] = {0};
        glGetProgramInfoLog(program_, sizeof log, nullptr, log);
        // Link logs pass the fragment stage, so they appear under the fragment prefix.
        ReportLog(GL_FRAGMENT_SHADER, log);
        return Release(), false;
    }
    // The linked program no longer needs its stage objects. They are detached first because GL
    // keeps a deleted shader alive while it is attached, and zeroed so that Release does not
    // delete them again.
    for (GLuint* stage : {&vertex_, &geometry_, &fragment_}) {
        if (*stage) {
            glDetachShader(program_, *stage);
            glDeleteShader(*stage);
            *stage = 0;
        }
    }
    varyings_ = varyings;
    locations_.clear();
    entry_ = cache.Add(context, std::move(key), program_);
    return true;
}

void ShaderProgram::Release() {
    if (entry_) {
        // The cache may share this program, so it is returned, and program_ is zeroed to keep
        // glDeleteProgram below from destroying it. That call is for a program whose Compile
        // failed before the cache took it.
        ProgramCache::Get().Release(entry_);
        entry_ = nullptr;
        program_ = 0;
    }
    for (GLuint* stage : {&vertex_, &geometry_, &fragment_}) {
        if (*stage) glDeleteShader(*stage);
        *stage = 0;
    }
    if (program_) glDeleteProgram(program_);
    program_ = 0;
    locations_.clear();
}

GLint ShaderProgram::Location(const std::string& name) {
    auto it = locations_.find(name);
    if (it != locations_.end()) return it->second;
    const GLint location = program_ ? glGetUniformLocation(program_, name.c_str()) : -1;
    // A name that is not found is stored too, as -1, so a uniform missing from the program costs
    // one GL query and its setter then does nothing.
    locations_.emplace(name, location);
    return location;
}

void ShaderProgram::SetFloat(const std::string& name, float v) {
    if (GLint l = Location(name); l >= 0) glUniform1f(l, v);
}

void ShaderProgram::SetVec2(const std::string& name, float x, float y) {
    if (GLint l = Location(name); l >= 0) glUniform2f(l, x, y);
}

void ShaderProgram::SetVec3(const std::string& name, float x, float y, float z) {
    if (GLint l = Location(name); l >= 0) glUniform3f(l, x, y, z);
}

void ShaderProgram::SetVec4(const std::string& name, float x, float y, float z, float w) {
    if (GLint l = Location(name); l >= 0) glUniform4f(l, x, y, z, w);
}

void ShaderProgram::SetInt(const std::string& name, int v) {
    if (GLint l = Location(name); l >= 0) glUniform1i(l, v);
}

}  // namespace fx
