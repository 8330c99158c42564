// One frame's values, built on the stack as the frame runs and handed down
// the stages: the sizes chosen at its start, then what the analysis made of
// the picture, which effect memory, the main pass and the debris read.
#pragma once

#include <GL/glew.h>

#include "framework/analysis/Stabilisation.h"

namespace fx {

// The sizes of the frame, chosen before anything draws.
struct FrameSizes {
    GLint hostViewport[4] = {0, 0, 0, 0};
    float renderScale = 1.0f;
    int renderWidth = 0;
    int renderHeight = 0;
    int renderHeightUnclamped = 0;  // before the 16-pixel minimum
    EdgeResponse edge;
};

// What the analysis made of the frame's picture.
struct FrameAnalysis {
    // What every pass after the input stabilisation reads as the picture,
    // and the used fraction of it.
    GLuint inputPicture = 0;
    float maxUV[2] = {1.0f, 1.0f};
    GLuint maskField = 0;     // the stabilised mask field
    GLuint motionField = 0;   // 0 without the motion history
    GLuint physField = 0;
    GLuint inertiaField = 0;  // 0 for effects that place the motion themselves
    GLuint revealField = 0;   // 0 until the motion reveal has run
    float fieldTexel[2] = {0.0f, 0.0f};
    double hostTime = 0.0;    // seconds, as the host sent it
    float fieldDt = 1.0f / 60.0f;  // this frame's physics step
    float beatClock = 0.0f;   // whole bars counted plus the bar phase
};

}  // namespace fx
