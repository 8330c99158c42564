// The frame's eight pass slots, in frame order: each stage begins its slot
// where it starts, for the pass timers, the performance monitor and the
// benchmark.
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

}  // namespace fx
