#include "gpu/ShaderProgram.h"

#include <cstdio>

#include "platform/Platform.h"

namespace gpu {

namespace {

void ReportLog(const char* prefix, const std::string& log) {
    const std::string text = prefix + log + "\n";
    platform::DebuggerOutput(text);
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
}

// The shader object, or 0 after its log was reported.
GLuint CompileStage(GLenum stage, const std::string& source) {
    const char* prefix =
        stage == GL_VERTEX_SHADER ? "Vertex Shader error: " : "Fragment Shader error: ";
    GLuint shader = glCreateShader(stage);
    if (!shader) {
        ReportLog(prefix, "could not create a shader object");
        return 0;
    }
    const char* text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok == GL_TRUE) return shader;

    GLint length = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    std::string log(length > 0 ? static_cast<size_t>(length) : 0u, '\0');
    if (length > 0) glGetShaderInfoLog(shader, length, nullptr, &log[0]);
    if (!log.empty() && log.back() == '\0') log.pop_back();
    ReportLog(prefix, log);
    glDeleteShader(shader);
    return 0;
}

}  // namespace

bool ShaderProgram::Compile(const std::string& vertex, const std::string& fragment) {
    if (vertex.empty() || fragment.empty()) return false;
    Release();

    void* context = platform::CurrentGLContext();
    std::string key = ProgramCache::MakeKey(vertex, fragment);
    ProgramCache& cache = ProgramCache::Get();
    if (ProgramCache::Entry* entry = cache.Adopt(context, key)) {
        entry_ = entry;
        program_ = entry->program;
        return true;
    }

    const GLuint vertexShader = CompileStage(GL_VERTEX_SHADER, vertex);
    if (!vertexShader) return false;
    const GLuint fragmentShader = CompileStage(GL_FRAGMENT_SHADER, fragment);
    if (!fragmentShader) {
        glDeleteShader(vertexShader);
        return false;
    }
    GLuint program = glCreateProgram();
    if (program) {
        glAttachShader(program, vertexShader);
        glAttachShader(program, fragmentShader);
        glLinkProgram(program);
        GLint linked = GL_FALSE;
        glGetProgramiv(program, GL_LINK_STATUS, &linked);
        if (linked != GL_TRUE) {
            char log[1024] = {0};
            glGetProgramInfoLog(program, sizeof log, nullptr, log);
            ReportLog("Program link error: ", log);
            glDeleteProgram(program);
            program = 0;
        } else {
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

void ShaderProgram::Release() {
    // Every program this object holds came through the cache, which deletes
    // it with its last user.
    if (entry_) ProgramCache::Get().Release(entry_);
    entry_ = nullptr;
    program_ = 0;
    locations_.clear();
}

GLint ShaderProgram::Location(const std::string& name) {
    auto it = locations_.find(name);
    if (it != locations_.end()) return it->second;
    const GLint location = program_ ? glGetUniformLocation(program_, name.c_str()) : -1;
    locations_.emplace(name, location);
    return location;
}

void ShaderProgram::SetFloat(const std::string& name, float v) {
    if (GLint l = Location(name); l >= 0) glUniform1f(l, v);
}

void ShaderProgram::SetVec2(const std::string& name, float x, float y) {
    if (GLint l = Location(name); l >= 0) glUniform2f(l, x, y);
}

void ShaderProgram::SetInt(const std::string& name, int v) {
    if (GLint l = Location(name); l >= 0) glUniform1i(l, v);
}

}  // namespace gpu
