// GPU resources of an FXBase instance: the programs its initialisation hook
// compiles and the clean-up that releases everything the frames made.
#include "framework/FXBase.h"

namespace fx {

uint32_t FXBase::Init() {
    // Compile order is fixed so a failure leaves a predictable prefix made;
    // the clean-up hook releases it. The state and pre-pass programs are
    // effect programs, wrapped and compiled like the main program.
    const bool compiled = maskField_.Compile() &&
                          (!config_.motionHistory || motion_.Compile()) &&
                          (!config_.stateOn ||
                           memory_.CompileState(VertexSource(),
                                                WrapFragmentSource(config_.stateSource))) &&
                          (!config_.preOn ||
                           memory_.CompilePre(VertexSource(), WrapFragmentSource(config_.preSource))) &&
                          (config_.historyFrames <= 0 || memory_.CompileCapture()) &&
                          physics_.Compile() && stabilisation_.Compile() &&
                          (!config_.genericInertia || physics_.CompileInertiaField());
    return compiled ? ffgl::kSuccess : ffgl::kFail;
}

void FXBase::Clean() {
    // Every stage tolerates a release of what it never made, and a second one.
    stabilisation_.Release();
    maskField_.Release();
    motion_.Release();
    physics_.Release();
    memory_.Release();
    scaledOutput_.Release();
    debris_.Release();
    perfMonitor_.ReleaseQueries();
    // The next frame makes the field grid's targets again.
    fieldGrid_ = FieldGrid();
}

}  // namespace fx
