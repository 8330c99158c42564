// A history of two targets: a pass reads the newest, writes the other and
// then flips. Its warm-up count says whether the history holds real past
// frames yet: a restart sets it to 2, and passes see `warm` 1.0 only once
// it has counted down to 0.
#pragma once

#include <GL/glew.h>

#include "gpu/RenderTarget.h"

namespace gpu {

class PingPong {
public:
    // Releases both targets and makes them again at this size (the second
    // only when the first succeeded), and restarts the history. False when
    // either cannot be made; what was made stays until Release.
    bool Create(int width, int height, GLenum internalFormat);
    void Release();
    bool Exists() const { return targets_[0].Exists() && targets_[1].Exists(); }
    bool HasSize(int width, int height) const {
        return Exists() && targets_[0].Width() == width && targets_[0].Height() == height;
    }
    // Sets both targets to transparent black.
    void Clear() const;

    const RenderTarget& Newest() const { return targets_[newest_]; }
    const RenderTarget& Previous() const { return targets_[newest_ ^ 1]; }
    // The target this frame's pass writes: the older one.
    const RenderTarget& Next() const { return targets_[newest_ ^ 1]; }
    // After the pass has written Next(): it becomes the newest, and the
    // warm-up counts down.
    void Advance() {
        newest_ ^= 1;
        if (warmUp_ > 0) --warmUp_;
    }

    void Restart() { warmUp_ = 2; }
    bool IsWarm() const { return warmUp_ <= 0; }
    float Warm() const { return IsWarm() ? 1.0f : 0.0f; }

private:
    RenderTarget targets_[2];
    int newest_ = 0;
    int warmUp_ = 2;
};

}  // namespace gpu
