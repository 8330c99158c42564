// Texture units of the main pass. The memory passes bind the same textures
// to the same units, so an effect's code reads them alike in every pass.
#pragma once

#include "gpu/ShaderProgram.h"

namespace fx {

enum TextureUnit : int {
    kUnitInput = 0,
    kUnitMaskField = 1,
    kUnitMotionField = 3,
    kUnitPre = 4,
    kUnitPhysField = 5,
    kUnitRevealField = 6,
    kUnitState = 8,
    kUnitEcho0 = 9,  // echoTex0..3 on 9..12
    kUnitInertiaField = 15,
};

// The memory samplers point at their own units, so a pass that is not given
// one of them reads an empty unit (or the texture of its name), never
// another texture.
inline void AssignMemorySamplerUnits(gpu::ShaderProgram& program) {
    static const char* const kEchoSamplers[] = {"echoTex0", "echoTex1", "echoTex2", "echoTex3"};
    program.SetInt("preTex", kUnitPre);
    program.SetInt("stateTex", kUnitState);
    for (int i = 0; i < 4; ++i) program.SetInt(kEchoSamplers[i], kUnitEcho0 + i);
}

}  // namespace fx
