// The framework's parameters as a frame reads them. Each is looked up once,
// when the effect's set-up has declared every parameter, and read through
// that handle each frame; values are clamped here, where they enter the
// frame, and a parameter's declared default is its only default.
#pragma once

#include <optional>

#include "ffgl/Params.h"
#include "framework/FXConfig.h"

namespace fx {

struct FrameSettings {
    bool person = true;          // "Scope" "Person"
    bool revealWanted = false;   // the motion reveal is on and not at 0
    float motionSens = 0.0f;     // 0..1
    double motionDecay = 0.0;    // retention per frame at 60 fps, 0..0.999
    float maskSource = 0.0f;     // option index; 2 (the whole frame) without a person
    float lumaKey = 0.0f;
    float inertia = 0.0f;        // 0..2: the spring is tuned for it (beyond, half floats
                                 // overflow and debris is flung off at birth)
    float material = 0.0f;       // option index
    float debris = 0.0f;
    float collide = 0.0f;        // 0..1: beyond, collisions would add energy
    float ground = 0.0f;
    int renderScaleOption = 0;
    float edgeSmooth = 0.0f;     // clamped by EdgeResponse
    std::optional<float> delay;  // the effect's own "Delay", when it declares one
};

class FrameworkParams {
public:
    // Finds every parameter the frame reads in `params`.
    void Find(const ffglqs::ParamList& params);
    FrameSettings Read(const FXConfig& config) const;

private:
    const ffglqs::Param* scope_ = nullptr;
    const ffglqs::Param* motionMode_ = nullptr;   // the framework's motion parameters, or
    const ffglqs::Param* motion_ = nullptr;       // those an effect driving motion itself
    const ffglqs::Param* motionSens_ = nullptr;   // declared (any may be missing then)
    const ffglqs::Param* motionDecay_ = nullptr;
    const ffglqs::Param* maskSource_ = nullptr;
    const ffglqs::Param* lumaKey_ = nullptr;
    const ffglqs::Param* inertia_ = nullptr;
    const ffglqs::Param* material_ = nullptr;
    const ffglqs::Param* debris_ = nullptr;
    const ffglqs::Param* collide_ = nullptr;
    const ffglqs::Param* ground_ = nullptr;
    const ffglqs::Param* renderScale_ = nullptr;
    const ffglqs::Param* edgeSmooth_ = nullptr;
    const ffglqs::Param* delay_ = nullptr;
};

}  // namespace fx
