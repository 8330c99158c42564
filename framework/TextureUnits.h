// Texture units of the main pass. The memory passes bind the same textures
// to the same units, so an effect's code reads them alike in every pass.
#pragma once

#include "framework/FrameValues.h"
#include "gpu/HostState.h"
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

// What every effect program (main, pre-pass, state) reads of the analysis,
// each on its unit; `program` is current. A sampler whose texture the frame
// does not have reads its own empty unit, never another texture.
inline void BindAnalysisFields(gpu::ShaderProgram& program, const FrameAnalysis& frame) {
    gpu::BindTextureUnit(kUnitInput, frame.inputPicture);
    program.SetInt("inputTexture", kUnitInput);
    program.SetVec2("maxUV", frame.maxUV[0], frame.maxUV[1]);
    gpu::BindTextureUnit(kUnitMaskField, frame.maskField);
    program.SetInt("maskField", kUnitMaskField);
    program.SetVec2("fieldTexel", frame.fieldTexel[0], frame.fieldTexel[1]);
    program.SetFloat("beatClock", frame.beatClock);
    if (frame.motionField) gpu::BindTextureUnit(kUnitMotionField, frame.motionField);
    program.SetInt("motionField", kUnitMotionField);
    gpu::BindTextureUnit(kUnitPhysField, frame.physField);
    program.SetInt("physField", kUnitPhysField);
    program.SetInt("revealField", kUnitRevealField);
    AssignMemorySamplerUnits(program);
}

}  // namespace fx
