/*
 * Passes frames through a ring of two pixel-pack buffers, first in, first out. Queue starts a read
 * into the buffer at next_ and advances; TakeOldest maps the buffer that has waited longest and
 * copies it out. Both throw when called out of turn, before changing the ring.
 */
#include "harness/FrameReadback.h"

#include <GL/glew.h>

#include <cstring>
#include <string>

#include "harness/Error.h"

namespace harness {

FrameReadback::FrameReadback(uint32_t width, uint32_t height)
    : width_(width), height_(height), bytes_(static_cast<size_t>(width) * height * 4) {
    GLint previous = 0;
    glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &previous);
    glGenBuffers(kBuffers, buffers_);
    for (uint32_t buffer : buffers_) {
        glBindBuffer(GL_PIXEL_PACK_BUFFER, buffer);
        glBufferData(GL_PIXEL_PACK_BUFFER, static_cast<GLsizeiptr>(bytes_), nullptr, GL_STREAM_READ);
    }
    glBindBuffer(GL_PIXEL_PACK_BUFFER, static_cast<GLuint>(previous));
    if (glGetError() != GL_NO_ERROR) {
        // The destructor does not run when a constructor throws, so the buffers are deleted here.
        glDeleteBuffers(kBuffers, buffers_);
        throw Error("cannot make two read-back buffers of " + std::to_string(bytes_) + " bytes");
    }
}

FrameReadback::~FrameReadback() { glDeleteBuffers(kBuffers, buffers_); }

void FrameReadback::Queue(const HostFramebuffer& target) {
    if (waiting_ == kBuffers) throw Error("frame read-back: both buffers are waiting to be taken");
    if (target.Width() != width_ || target.Height() != height_)
        throw Error("frame read-back: the framebuffer's size is not the read-back's");
    target.ReadRGBA8Into(buffers_[next_]);
    // Sends the frame and its read to the driver now, so they run while the
    // caller prepares the next frame.
    glFlush();
    next_ = (next_ + 1) % kBuffers;
    ++waiting_;
}

void FrameReadback::TakeOldest(std::vector<uint8_t>& pixels) {
    if (waiting_ == 0) throw Error("frame read-back: no frame is waiting");
    // Adding kBuffers keeps the index from going negative: with next_ 0 and one frame waiting, (0
    // - 1 + 2) % 2 gives buffer 1; with two waiting it gives buffer 0.
    const int oldest = (next_ - waiting_ + kBuffers) % kBuffers;
    GLint previous = 0;
    glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &previous);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, buffers_[oldest]);
    // Mapping waits until the read into this buffer has finished.
    const void* mapped =
        glMapBufferRange(GL_PIXEL_PACK_BUFFER, 0, static_cast<GLsizeiptr>(bytes_), GL_MAP_READ_BIT);
    if (mapped != nullptr) {
        pixels.resize(bytes_);
        std::memcpy(pixels.data(), mapped, bytes_);
    }
    const bool intact = mapped != nullptr && glUnmapBuffer(GL_PIXEL_PACK_BUFFER) == GL_TRUE;
    glBindBuffer(GL_PIXEL_PACK_BUFFER, static_cast<GLuint>(previous));
    // Counted as taken even on failure, so a lost frame frees its buffer for the next Queue.
    --waiting_;
    // A buffer whose store was lost while mapped reads as garbage.
    if (!intact) throw Error("frame read-back: the frame's pixels could not be read");
}

}  // namespace harness
