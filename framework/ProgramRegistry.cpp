/*
 * Turns the table of shader texts into compilable programs. A text is found by its full path, and
 * a fragment text counts as a program of its own only when it begins with `#version`. The listing
 * skips any other text, and the lookup by name throws for it. The listing builds each standalone
 * entry through that lookup, so both give the same name and source.
 */
#include "framework/ProgramRegistry.h"

#include <stdexcept>

#include "framework/debris/Debris.h"
#include "framework/shaders/ShaderTexts.h"

namespace fx {

namespace {

constexpr const char kFolder[] = "framework/shaders/";
constexpr const char kFragment[] = ".frag.glsl";
constexpr const char kVertex[] = ".vert.glsl";
constexpr const char kVersion[] = "#version";

// The variants a stage compiles besides the plain program.
const struct {
    const char* program;
    const char* define;
} kVariants[] = {
    {"mask", "FX_MOTION_HISTORY"},  // the mask field's draw that also steps the motion history
};

const char* TextOf(const std::string& file) {
    for (int i = 0; i < kFrameworkShaderFilesCount; ++i)
        if (file == kFrameworkShaderFiles[i].file) return kFrameworkShaderFiles[i].text;
    return nullptr;
}

// The size test comes first because the unsigned subtraction would wrap for a text shorter than
// `end`.
bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

gpu::ProgramText RegisteredProgram(const std::string& name, const char* define) {
    const char* fragment = TextOf(kFolder + name + kFragment);
    if (!fragment || std::string(fragment).rfind(kVersion, 0) != 0)
        throw std::out_of_range("no standalone program " + name);
    const char* vertex = TextOf(kFolder + name + kVertex);
    gpu::ProgramText program{name, vertex ? vertex : kFullscreenVert, fragment};
    if (define) {
        program.name += std::string("+") + define;
        // GLSL wants `#version` ahead of everything but comments and blanks, so the macro becomes
        // the second line. "mask" with FX_MOTION_HISTORY is named "mask+FX_MOTION_HISTORY".
        const size_t line = program.fragment.find('\n') + 1;
        program.fragment.insert(line, std::string("#define ") + define + " 1\n");
    }
    return program;
}

std::vector<gpu::ProgramText> RegisteredPrograms() {
    std::vector<gpu::ProgramText> programs;
    const std::string folder = kFolder;
    for (int i = 0; i < kFrameworkShaderFilesCount; ++i) {
        const std::string file = kFrameworkShaderFiles[i].file;
        if (file.rfind(folder, 0) != 0 || !EndsWith(file, kFragment) ||
            std::string(kFrameworkShaderFiles[i].text).rfind(kVersion, 0) != 0)
            continue;
        // `sizeof` counts the closing zero, hence the 1. For "framework/shaders/mask.frag.glsl",
        // 32 - 18 - 10 leaves the 4 letters of "mask".
        const std::string name =
            file.substr(folder.size(), file.size() - folder.size() - (sizeof kFragment - 1));
        programs.push_back(RegisteredProgram(name));
        for (const auto& variant : kVariants)
            if (name == variant.program) programs.push_back(RegisteredProgram(name, variant.define));
    }
    for (gpu::ProgramText& debris : Debris::ProgramSources()) programs.push_back(std::move(debris));
    return programs;
}

}  // namespace fx
