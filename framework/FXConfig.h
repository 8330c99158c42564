// How an effect configured the framework: set while the effect's
// constructor runs (SetupEffect and the opt-ins), constant afterwards.
#pragma once

#include <string>

namespace fx {

struct FXConfig {
    int autoMaterial = 0;          // debris material row for "Material" "Auto"
    bool offer3D = false;          // "Studio_3D" declared, the 3D finish compiled in
    bool motionParams = false;     // the framework declared the motion parameters: motion reveal on
    bool motionHistory = false;    // the motion field is made and bound
    bool genericInertia = false;   // the effect is moved as a whole with the body
    bool brandOn = false;          // a brand kit is bound (never, in this plug-in)

    // Effect memory, as the opt-ins left it.
    bool preOn = false;            // a pre-pass, sampled as preTex
    float preScale = 0.5f;         // of the render size
    double preMaxPixels = 1036800.0;
    int preFixedWidth = 0;         // a fixed size when above 0
    int preFixedHeight = 0;
    bool stateOn = false;          // state passes, sampled as stateTex
    float stateScale = 1.0f;
    int stateIterations = 1;
    int historyFrames = 0;         // echo frames kept, 0..4
    float echoScale = 0.5f;
    float echoInterval = 0.1f;     // seconds between echoes without a "Delay" parameter

    std::string preSource;         // assembled when preOn
    std::string stateSource;       // assembled when stateOn
};

}  // namespace fx
