// How much each group does at a level: 1 is quick enough for every CI run,
// 5 is what a plug-in must pass before it ships.
#pragma once

namespace validate {

// The levels from which the whole fuzz table and the large sizes run.
constexpr int kEveryValueLevel = 2;
constexpr int kMoreSizesLevel = 2;
constexpr int kLargeSizesLevel = 4;

struct Strictness {
    int level = 1;
    int lifecycleCycles = 3;
    int reloads = 2;
    int framesPerCase = 1;
    bool everyValue = false;    // the whole fuzz table, not its core
    bool largeSizes = false;    // HD and beyond, full-limit strips
    // A plug-in too slow for the level's time budget (Budget.h): every
    // case renders the least frames it needs, and a picture beyond the
    // standard size only where the size is what the case is about.
    bool reduced = false;
};
Strictness StrictnessFor(int level, bool reduced = false);

}  // namespace validate
