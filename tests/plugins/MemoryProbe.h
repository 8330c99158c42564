// An effect that opts into every kind of effect memory and shows what it was
// given, so a test can read it back: the state passes count themselves and
// record their order, the pre-pass keeps the input's red and its own
// resolution, and the main pass lays the state, the echo frames with their
// ages and count, and the pre-pass side by side in eight vertical bands. The
// top quarter of the pre-pass and of the state shows what those passes were
// given of the frame's analysis (see AnalysisProbe).
#pragma once

#include "framework/FXBase.h"

namespace testprobes {

class MemoryProbe : public fx::FXBase {
public:
    struct Options {
        int historyFrames = 2;
        bool delayParameter = false;  // a "Delay" slider sets the capture interval
        int stateIterations = 3;
        int preFixedWidth = 0;
        int preFixedHeight = 0;
        // After the analysis, the mask, motion and physics fields are filled
        // with the marks below, so a pass that reads one through the wrong
        // unit shows another's mark.
        bool markFields = false;
    };

    static constexpr float kMaskMark[4] = {0.125f, 0.25f, 0.375f, 0.5f};
    static constexpr float kMotionMark[4] = {0.625f, 0.75f, 0.875f, 1.0f};
    static constexpr float kPhysMark[4] = {1.5f, -0.5f, 0.25f, 1.75f};

    // The top quarter of the pre-pass and state targets: left half (mask
    // field r, motion field g, physics field r, physics field a), right half
    // (fieldTexel.x x 480, 1 / fieldTexel.y, beatClock, 1).
    enum AnalysisProbe : int { kProbeFields, kProbeUniforms };

    // The bands of the main pass, left to right.
    enum Band : int {
        kBandState,   // stateCell r / 64 (passes since the restart), g / 32 (order code), stateDt x 10
        kBandEcho0,   // echoTex0..3: the captured input's rgb
        kBandEcho1,
        kBandEcho2,
        kBandEcho3,
        kBandAges,    // echoAge.xyz / 4
        kBandCount,   // echoAge.w / 4, echoCount / 4
        kBandPre,     // preTex: the input's red, resolution / 4096
        kBands,
    };

    MemoryProbe();
    explicit MemoryProbe(const Options& options);

    // Sets a parameter by name; false when there is none.
    bool Set(const char* name, float value);

protected:
    void AfterAnalysis() override;

private:
    bool markFields_ = false;
};

}  // namespace testprobes
