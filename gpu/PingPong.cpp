/*
 * Makes, frees and clears the two targets together; Create releases them first because a
 * RenderTarget that already exists refuses to be made again.
 */
#include "gpu/PingPong.h"

namespace gpu {

bool PingPong::Create(int width, int height, GLenum internalFormat) {
    Release();
    Restart();
    return targets_[0].Create(width, height, internalFormat) &&
           targets_[1].Create(width, height, internalFormat);
}

void PingPong::Release() {
    for (RenderTarget& target : targets_) target.Release();
}

void PingPong::Clear() const {
    for (const RenderTarget& target : targets_) target.Clear();
}

}  // namespace gpu
