// GPU resources of an FXBase instance: the programs its initialisation hook
// compiles and the clean-up that releases everything the frames made.
#include "framework/FXBase.h"

namespace fx {

uint32_t FXBase::Init() {
    // Compile order is fixed so a failure leaves a predictable prefix made;
    // the clean-up hook releases it. The effect-memory programs (state, pre,
    // capture) come after the motion field's.
    const bool compiled = maskField_.Compile() &&
                          (!config_.motionHistory || motion_.Compile()) &&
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
    scaledOutput_.Release();
    // The next frame makes the field grid's targets again.
    fieldGrid_ = FieldGrid();
}

}  // namespace fx
