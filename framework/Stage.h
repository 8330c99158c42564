// One stage of the frame: a class that owns its programs and targets, takes
// what it reads as arguments and hands back what it made. FXBase keeps its
// stages in one list, in frame order, and runs their life through it:
// adding a stage is one class and one line there.
#pragma once

#include "framework/analysis/FieldGrid.h"

namespace fx {

class Stage {
public:
    virtual ~Stage() = default;

    // The programs made at GL initialisation (others are made when first
    // needed); false fails the instance.
    virtual bool Compile() { return true; }
    // Targets on the analysis field grid. All stages' are made again
    // together when any is missing or the grid changed, so their histories
    // restart on the same frame.
    virtual bool HasFieldTargets(const FieldGrid& grid) const {
        (void)grid;
        return true;
    }
    virtual bool MakeFieldTargets(const FieldGrid& grid) {
        (void)grid;
        return true;
    }
    // Every program and target; harmless for what was never made, and a
    // second time. The next frame starts the stage afresh.
    virtual void Release() = 0;
};

}  // namespace fx
