// A linked GL program obtained through the ProgramCache, with uniform
// locations looked up once per name.
#pragma once

#include <GL/glew.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "framework/gpu/ProgramCache.h"

namespace fx {

class ShaderProgram {
public:
    ShaderProgram() = default;
    ShaderProgram(const ShaderProgram&) = delete;
    ShaderProgram& operator=(const ShaderProgram&) = delete;
    // No GL here: programs are released by their owner's clean-up while the
    // context is current.
    ~ShaderProgram() = default;

    // Links (or adopts from the cache) a program in the current context. An
    // empty geometry source means no geometry stage. Compile and link logs
    // go to the debugger output and the standard output.
    bool Compile(const std::string& vertex, const std::string& geometry,
                 const std::string& fragment, const std::vector<std::string>& varyings = {});
    // Gives the program back to the cache; harmless when nothing is held.
    void Release();

    bool Ready() const { return program_ != 0; }
    GLuint Name() const { return program_; }

    // Setters act on the program that is current; callers make it current.
    void SetFloat(const std::string& name, float v);
    void SetVec2(const std::string& name, float x, float y);
    void SetVec3(const std::string& name, float x, float y, float z);
    void SetVec4(const std::string& name, float x, float y, float z, float w);
    // Also assigns a sampler to a texture unit.
    void SetInt(const std::string& name, int v);
    GLint Location(const std::string& name);

private:
    GLuint CompileStage(GLenum stage, const std::string& source);

    GLuint vertex_ = 0;
    GLuint geometry_ = 0;
    GLuint fragment_ = 0;
    GLuint program_ = 0;
    std::vector<std::string> varyings_;
    std::unordered_map<std::string, GLint> locations_;
    ProgramCache::Entry* entry_ = nullptr;
};

}  // namespace fx
