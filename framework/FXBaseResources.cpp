// GPU resources of an FXBase instance: the programs its initialisation hook
// compiles and the clean-up that releases everything the frames made.
#include "framework/FXBase.h"

#include "gpu/Limits.h"

namespace fx {

uint32_t FXBase::Init() {
    // The state and pre-pass programs are effect programs, wrapped and
    // compiled like the main program. Stages compile in frame order and stop
    // at the first failure; the clean-up hook releases what was made.
    memory_.SetEffectPrograms(VertexSource(),
                              config_.stateOn ? WrapFragmentSource(config_.stateSource) : "",
                              config_.preOn ? WrapFragmentSource(config_.preSource) : "");
    // A driver that compiles on threads of its own gets every program at
    // once; the statuses are then read in the same order, so the instance
    // fails at the same program with the same log as one after another.
    const bool parallel = gpu::CurrentLimits().parallelCompile;
    if (parallel)
        for (const StageEntry& entry : stages_)
            for (StageProgram& program : entry.stage->InitPrograms())
                program.program->Start(program.text);
    for (const StageEntry& entry : stages_)
        if (!entry.stage->Compile()) return ffgl::kFail;
    // The programs made on first need compile meanwhile; the frame that
    // first needs one reads its status then, waiting only if it is not done.
    if (parallel)
        for (const StageEntry& entry : stages_)
            for (StageProgram& program : entry.stage->FirstNeedPrograms())
                program.program->Start(program.text);
    return ffgl::kSuccess;
}

void FXBase::Clean() {
    // Every stage tolerates a release of what it never made, and a second one.
    for (const StageEntry& entry : stages_) entry.stage->Release();
    perfMonitor_.ReleaseQueries();
    // The next frame makes the field grid's targets again.
    fieldGrid_ = FieldGrid();
}

}  // namespace fx
