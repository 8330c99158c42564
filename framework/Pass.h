// The frame's eight pass slots, in frame order: each stage begins its slot
// where it starts, for the pass timers, the performance monitor and the
// benchmark.
#pragma once

#include <iterator>
#include <string>
#include <vector>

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

// The slots' names, in the order above: what the pass timers print and the
// benchmark's tables show.
inline constexpr const char* kPassNames[] = {"stab", "fields", "hist", "pre",
                                             "state", "main", "blit", "debris"};
static_assert(sizeof kPassNames / sizeof kPassNames[0] == static_cast<int>(Pass::kCount),
              "a name for every pass slot");

inline const char* PassName(Pass pass) {
    const int i = static_cast<int>(pass);
    return i >= 0 && i < static_cast<int>(Pass::kCount) ? kPassNames[i] : "?";
}

inline std::vector<std::string> PassNames() {
    return std::vector<std::string>(std::begin(kPassNames), std::end(kPassNames));
}

}  // namespace fx
