// A linked GL program obtained through the ProgramCache, with uniform
// locations looked up once per name.
#pragma once

#include <GL/glew.h>

#include <string>

#include "gpu/ProgramCache.h"

namespace gpu {

// A program's texts and the name its logs go by.
struct ProgramText {
    std::string name;
    std::string vertex;
    std::string fragment;
};

class ShaderProgram {
public:
    ShaderProgram() = default;
    ShaderProgram(const ShaderProgram&) = delete;
    ShaderProgram& operator=(const ShaderProgram&) = delete;
    // No GL here: programs are released by their owner's clean-up while the
    // context is current.
    ~ShaderProgram() = default;

    // Links (or adopts from the cache) a program in the current context.
    // Compile and link logs go to the debugger output and the standard
    // output, each naming the program.
    bool Compile(const std::string& name, const std::string& vertex, const std::string& fragment);
    bool Compile(const ProgramText& text) { return Compile(text.name, text.vertex, text.fragment); }
    // On a driver that compiles on threads of its own (Limits), hands the
    // compile and link of `text` to it and returns without reading any
    // status; the next Compile of the same text reads them, so it uses the
    // program at once when the driver is done and waits only when it is not,
    // and reports exactly what a compile one after another reports. Does
    // nothing on other drivers; adopts the program when the cache has it.
    void Start(const ProgramText& text);
    // Gives the program back to the cache; harmless when nothing is held.
    void Release();

    bool Ready() const { return program_ != 0; }
    GLuint Name() const { return program_; }

    // Makes the program current; the setters below act on it. A value the
    // program already holds is not sent again (instances share programs, so
    // what one sent, the next need not).
    void Use() const;
    void SetFloat(const std::string& name, float v);
    void SetVec2(const std::string& name, float x, float y);
    void SetVec4(const std::string& name, float x, float y, float z, float w);
    // Also assigns a sampler to a texture unit.
    void SetInt(const std::string& name, int v);
    void SetIVec2(const std::string& name, int x, int y);
    GLint Location(const std::string& name);

private:
    // True when `location` exists and does not hold these bits yet.
    bool Changes(GLint location, uint32_t a, uint32_t b, uint32_t c = 0, uint32_t d = 0);
    // Reads the statuses of what Start handed the driver, in the order a
    // compile made one after another reads them.
    bool FinishStarted(void* context);
    void ReleaseStarted();

    // What Start handed the driver, until Compile or Release.
    struct Started {
        bool active = false;
        std::string key;
        std::string name;
        GLuint vertex = 0;
        GLuint fragment = 0;
        GLuint program = 0;
    };
    Started started_;

    GLuint program_ = 0;
    ProgramCache::Entry* entry_ = nullptr;
};

}  // namespace gpu
