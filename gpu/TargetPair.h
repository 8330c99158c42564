// A framebuffer that draws into two existing targets at once (colour
// attachments 0 and 1), so one pass can write two histories. The textures
// stay their targets'; the pair must be released before they are.
#pragma once

#include <GL/glew.h>

#include "gpu/RenderTarget.h"

namespace gpu {

class TargetPair {
public:
    TargetPair() = default;
    TargetPair(const TargetPair&) = delete;
    TargetPair& operator=(const TargetPair&) = delete;

    // Both targets must exist and have one size. Leaves the framebuffer
    // bindings as they were.
    bool Create(const RenderTarget& first, const RenderTarget& second);
    void Release();
    bool Exists() const { return framebuffer_ != 0; }
    // Binds the pair for drawing over its whole size.
    void BindForDrawing() const;

private:
    GLuint framebuffer_ = 0;
    int width_ = 0;
    int height_ = 0;
};

}  // namespace gpu
