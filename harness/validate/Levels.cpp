/*
 * Turns a level and the reduced flag into the amounts of work a group does.
 */
#include "harness/validate/Levels.h"

#include <algorithm>

namespace validate {

Strictness StrictnessFor(int level, bool reduced) {
    Strictness s;
    s.level = level;
    s.reduced = reduced;
    static const int kCycles[] = {3, 10, 25, 50, 100};
    static const int kReloads[] = {2, 5, 10, 20, 20};
    static const int kFrames[] = {1, 2, 2, 3, 3};
    // Levels outside 1 to 5 use the nearest column: 0 reads index 0 and 9 reads index 4.
    const int i = std::clamp(level, 1, 5) - 1;
    s.lifecycleCycles = kCycles[i];
    s.reloads = kReloads[i];
    s.framesPerCase = kFrames[i];
    s.everyValue = level >= kEveryValueLevel;
    s.largeSizes = level >= kLargeSizesLevel;
    // Comes last to override the table values.
    if (reduced) {
        s.lifecycleCycles = 1;
        s.reloads = 2;  // a second load to compare with the first
        s.framesPerCase = 1;
    }
    return s;
}

}  // namespace validate
