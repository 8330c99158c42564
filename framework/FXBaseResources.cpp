// GPU resources of an FXBase instance: the programs its initialisation hook
// compiles and the clean-up that releases everything the frames made.
#include "framework/FXBase.h"
#include "framework/shaders/ShaderTexts.h"

namespace fx {

uint32_t FXBase::Init() {
    // Compile order is fixed so a failure leaves a predictable prefix made;
    // the clean-up hook releases it. The memory-pass programs (state, pre,
    // capture) join once effects on this plug-in use effect memory.
    struct Entry {
        ShaderProgram* program;
        const char* fragment;
        bool wanted;
    };
    const Entry programs[] = {
        {&maskProgram_, kMaskFS, true},
        {&blurProgram_, kBlurFS, true},
        {&motionProgram_, kMotionFS, MotionHistory()},
        {&physProgram_, kPhysFS, true},
        {&stabInputProgram_, kStabInputFS, true},
        {&stabFieldProgram_, kStabFieldFS, true},
        {&inertiaProgram_, kInertiaFS, GenericInertia()},
    };
    for (const Entry& entry : programs) {
        if (entry.wanted && !entry.program->Compile(kFullScreenVS, "", entry.fragment))
            return ffgl::kFail;
    }
    return ffgl::kSuccess;
}

void FXBase::Clean() {
    for (ShaderProgram* program :
         {&maskProgram_, &blurProgram_, &motionProgram_, &physProgram_, &stabInputProgram_,
          &stabFieldProgram_, &inertiaProgram_, &revealProgram_, &copyProgram_})
        program->Release();

    for (RenderTarget* target :
         {&maskRawTarget_, &maskBlurTarget_, &maskFieldTargets_[0], &maskFieldTargets_[1],
          &motionTargets_[0], &motionTargets_[1], &physTargets_[0], &physTargets_[1],
          &springTargets_[0], &springTargets_[1], &inertiaTarget_, &stabInputTargets_[0],
          &stabInputTargets_[1], &revealTargets_[0], &revealTargets_[1]})
        target->Release();
    ReleasePooledTarget(scaleTarget_);

    // Forget the recorded sizes so the next frame makes everything again.
    fieldWidth_ = fieldHeight_ = 0;
    stabWidth_ = stabHeight_ = 0;
    scaleWidth_ = scaleHeight_ = 0;
    copyFailed_ = false;
    revealFailed_ = false;
    stabActive_ = false;
    revealActive_ = false;
}

}  // namespace fx
