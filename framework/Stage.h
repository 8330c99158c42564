// One stage of the frame: a class that owns its programs and targets, takes
// what it reads as arguments and hands back what it made. FXBase keeps its
// stages in one list, in frame order, and runs their life through it:
// adding a stage is one class and one line there.
#pragma once

#include <vector>

#include "framework/analysis/FieldGrid.h"
#include "gpu/ShaderProgram.h"

namespace fx {

// A program of a stage and the text it is made from.
struct StageProgram {
    gpu::ShaderProgram* program;
    gpu::ProgramText text;
};

class Stage {
public:
    virtual ~Stage() = default;

    // The programs made at GL initialisation, in the order they are made
    // (those the configuration asks for), and those made when first needed.
    // A driver that compiles on threads of its own is handed all of them at
    // initialisation, each started before any status is read.
    virtual std::vector<StageProgram> InitPrograms() { return {}; }
    virtual std::vector<StageProgram> FirstNeedPrograms() { return {}; }
    // Makes the initialisation's programs in order, stopping at the first
    // that fails; false fails the instance.
    virtual bool Compile() {
        for (StageProgram& entry : InitPrograms())
            if (!entry.program->Compile(entry.text)) return false;
        return true;
    }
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
