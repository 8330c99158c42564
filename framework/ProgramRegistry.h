// The framework's programs by name. A program that stands alone is one
// file, `<name>.frag.glsl`, beginning with its #version and drawn over the
// full-screen quad (with `<name>.vert.glsl` when there is one): adding the
// file to the build's list of GLSL files registers it. The debris's
// programs, composed from several files, come from its stage.
#pragma once

#include <string>
#include <vector>

#include "gpu/ShaderProgram.h"

namespace fx {

// The standalone program `name` ("mask", "copy"...), with the macro
// `define` set to 1 after its #version line when given; the name then
// carries the macro. Throws std::out_of_range for a name not registered.
gpu::ProgramText RegisteredProgram(const std::string& name, const char* define = nullptr);

// Every program the framework's stages build, whatever the effect: each
// standalone program, the variants its stage compiles, and the debris's.
std::vector<gpu::ProgramText> RegisteredPrograms();

}  // namespace fx
