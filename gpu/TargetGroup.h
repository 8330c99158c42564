// A framebuffer that draws into several existing targets at once (colour
// attachments 0, 1, ... in the order given), so one pass can write several
// outputs. The textures stay their targets'; the group must be released
// before they are.
#pragma once

#include <GL/glew.h>

#include <initializer_list>

#include "gpu/RenderTarget.h"

namespace gpu {

class TargetGroup {
public:
    // Every context of OpenGL 4.1 draws into at least this many at once.
    static constexpr int kMaxTargets = 8;

    TargetGroup() = default;
    TargetGroup(const TargetGroup&) = delete;
    TargetGroup& operator=(const TargetGroup&) = delete;

    // Two to kMaxTargets targets, all existing and of one size. Leaves the
    // framebuffer bindings as they were.
    bool Create(std::initializer_list<const RenderTarget*> targets);
    void Release();
    bool Exists() const { return framebuffer_ != 0; }
    // Binds the group for drawing over its whole size.
    void BindForDrawing() const;

private:
    GLuint framebuffer_ = 0;
    int width_ = 0;
    int height_ = 0;
};

}  // namespace gpu
