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
    kUnitMotionField = 2,
    kUnitPhysField = 3,
    kUnitInertiaField = 4,
    kUnitPre = 5,
    kUnitState = 6,
    kUnitEcho0 = 7,   // echoTex0..3 on 7..10
    kUnitFields = 11, // the field stages' outputs, in table order
};
// Within the 16 units every GL 4.1 context gives a fragment program.
static_assert(kUnitFields + kMaxFieldStages <= 16, "a texture unit for every field stage");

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
    for (int i = 0; i < kMaxFieldStages && frame.fields[i].name; ++i) {
        if (frame.fields[i].texture) gpu::BindTextureUnit(kUnitFields + i, frame.fields[i].texture);
        program.SetInt(frame.fields[i].name, kUnitFields + i);
    }
    AssignMemorySamplerUnits(program);
}

}  // namespace fx
