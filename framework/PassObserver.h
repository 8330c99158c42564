// The frame's stages as a measuring tool sees them: the eight pass slots,
// each begun where its stage starts, and the end of the frame. Nothing
// watches in normal use; the performance monitor and the benchmark do.
#pragma once

namespace fx {

enum class Pass : int {
    kStab,    // input stabilisation and the motion reveal
    kFields,  // mask field, its stabilisation, motion field, physics, inertia
    kHist,    // echo capture
    kPre,     // pre-pass
    kState,   // state passes
    kMain,    // the effect's main pass
    kBlit,    // the scaled output's copy
    kDebris,  // debris simulation and composite
    kCount,
};

inline const char* PassName(Pass pass) {
    static const char* const kNames[] = {"stab", "fields", "hist", "pre",
                                         "state", "main", "blit", "debris"};
    const int i = static_cast<int>(pass);
    return i >= 0 && i < static_cast<int>(Pass::kCount) ? kNames[i] : "?";
}

class PassObserver {
public:
    virtual ~PassObserver() = default;
    // A pass starts; the one before it, if any, has ended.
    virtual void BeginPass(Pass pass) = 0;
    // The last pass of the frame has ended.
    virtual void EndFrame() = 0;
};

}  // namespace fx
