// GPU resources of an FXBase instance: the programs its initialisation hook
// compiles and the clean-up that releases everything the frames made.
#include "framework/FXBase.h"

namespace fx {

uint32_t FXBase::Init() {
    // The state and pre-pass programs are effect programs, wrapped and
    // compiled like the main program. Stages compile in frame order and stop
    // at the first failure; the clean-up hook releases what was made.
    memory_.SetEffectPrograms(VertexSource(),
                              config_.stateOn ? WrapFragmentSource(config_.stateSource) : "",
                              config_.preOn ? WrapFragmentSource(config_.preSource) : "");
    for (const StageEntry& entry : stages_)
        if (!entry.stage->Compile()) return ffgl::kFail;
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
