// One frame's values, built on the stack as the frame runs and handed down
// the stages: the sizes chosen at its start, then what the analysis made of
// the picture, which effect memory, the main pass and the debris read.
#pragma once

#include <GL/glew.h>

#include <array>
#include <optional>

#include "framework/analysis/Stabilisation.h"

namespace fx {

// The framework's parameters as the frame reads them, each filled by its row
// of the parameter table (FrameworkParams.cpp) and clamped there, where it
// entered; a parameter the effect did not get reads as 0.
struct FrameSettings {
    float scope = 0.0f;         // "Scope" option index
    float motionMode = 0.0f;    // "Motion_Mode" option index
    float motion = 0.0f;
    float motionSens = 0.0f;
    float motionDecay = 0.0f;   // retention per frame at 60 fps
    float maskSource = 0.0f;    // option index; 2 (the whole frame) without a person
    float lumaKey = 0.0f;
    float inertia = 0.0f;
    float material = 0.0f;      // option index
    float debris = 0.0f;
    float collide = 0.0f;
    float ground = 0.0f;
    float renderScale = 0.0f;   // option index
    float edgeSmooth = 0.0f;    // clamped by EdgeResponse
    // Read from the rows above.
    bool person = false;        // "Scope" "Person"
    bool revealWanted = false;  // the motion reveal is on and not at 0
    int renderScaleOption = 0;
    std::optional<float> delay; // the effect's own "Delay", when it declares one
};

// The sizes of the frame, chosen before anything draws.
struct FrameSizes {
    GLint hostViewport[4] = {0, 0, 0, 0};
    float renderScale = 1.0f;
    int renderWidth = 0;
    int renderHeight = 0;
    int renderHeightUnclamped = 0;  // before the 16-pixel minimum
    EdgeResponse edge;
};

// The most field stages (FXBase's stage table) a frame carries: each is
// read on a texture unit of its own (TextureUnits.h).
inline constexpr int kMaxFieldStages = 5;

// A field stage's output: the texture every effect program reads as the
// sampler `name`, its row's field; 0 for none this frame.
struct FieldOutput {
    const char* name = nullptr;
    GLuint texture = 0;
};

// What the analysis made of the frame's picture.
struct FrameAnalysis {
    // What every pass after the input stabilisation reads as the picture,
    // and the used fraction of it.
    GLuint inputPicture = 0;
    float maxUV[2] = {1.0f, 1.0f};
    StabilisedInput stabilised;  // what the input stabilisation did
    float trailDecay = 0.0f;     // the motion trails' retention this frame
    GLuint maskField = 0;     // the stabilised mask field
    GLuint motionField = 0;   // 0 without the motion history
    GLuint physField = 0;
    GLuint inertiaField = 0;  // 0 for effects that place the motion themselves
    // The field stages' outputs, in table order; the rest have no name.
    std::array<FieldOutput, kMaxFieldStages> fields{};
    float fieldTexel[2] = {0.0f, 0.0f};
    double hostTime = 0.0;    // seconds, as the host sent it
    float fieldDt = 1.0f / 60.0f;  // this frame's physics step
    float beatClock = 0.0f;   // whole bars counted plus the bar phase
};

}  // namespace fx
