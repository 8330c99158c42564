// Reads a host framebuffer's frames back through two pixel-pack buffers, so
// that frame N's read runs while the CPU already works on frame N+1: the
// caller queues a frame, renders the next one, and only then takes the
// older frame's pixels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "harness/HostFramebuffer.h"

namespace harness {

class FrameReadback {
public:
    // Frames of `width` x `height` RGBA8. Needs a current context; throws
    // harness::Error when the buffers cannot be made.
    FrameReadback(uint32_t width, uint32_t height);
    FrameReadback(const FrameReadback&) = delete;
    FrameReadback& operator=(const FrameReadback&) = delete;
    ~FrameReadback();

    // Starts reading `target`, which must have the readback's size. At most
    // two frames wait at a time: take one before queueing a third.
    void Queue(const HostFramebuffer& target);
    int Waiting() const { return waiting_; }
    // The oldest waiting frame, rows bottom-up, as HostFramebuffer::ReadRGBA8
    // gives it. Waits for that frame's read only.
    void TakeOldest(std::vector<uint8_t>& pixels);

private:
    static constexpr int kBuffers = 2;
    uint32_t width_, height_;
    size_t bytes_;
    uint32_t buffers_[kBuffers] = {0, 0};
    int next_ = 0;     // the buffer the next Queue writes
    int waiting_ = 0;  // frames queued and not taken, oldest at next_ - waiting_
};

}  // namespace harness
