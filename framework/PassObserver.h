// The frame's stages as a measuring tool sees them: the eight pass slots,
// each begun where its stage starts, and the end of the frame. Nothing
// watches in normal use; the benchmark does.
#pragma once

#include "framework/Pass.h"

namespace fx {

class PassObserver {
public:
    virtual ~PassObserver() = default;
    // A pass starts; the one before it, if any, has ended.
    virtual void BeginPass(Pass pass) = 0;
    // The last pass of the frame has ended.
    virtual void EndFrame() = 0;
};

}  // namespace fx
