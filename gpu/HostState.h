// The GL state a host owns and a plug-in's frame borrows. One guard around a
// host call that draws puts back everything the call may change, also when
// the call fails half-way or throws; passes inside it bind what they need
// and restore nothing themselves.
//
// Hosts should hand over default state but do not always: the guard also
// switches off what would change how a pass draws (blending, scissor, depth
// and stencil tests, face culling, rasterizer discard, logic op, a partial
// colour mask, a polygon mode other than fill, a bound pixel-unpack buffer,
// sampler objects on the units the passes use) and puts the host's values
// back. Each is read once per call and changed only when it is not already
// right.
#pragma once

#include <GL/glew.h>

#include <cstdint>

namespace gpu {

// Makes `unit` active and binds `texture` (0 unbinds) to it. Inside a guard
// the unit is remembered, and emptied when the guard ends; a binding that is
// already in place is not made again.
void BindTextureUnit(int unit, GLuint texture);
// Makes `program` current; inside a guard, only when it is not already.
void UseProgram(GLuint program);
// Deleting a texture unbinds it behind the guard's back, and GL may hand
// its name to the next texture made: call after deleting one.
void ForgetTextureBindings();
// Binds a vertex array; inside a guard the host's binding comes back when
// the guard ends.
void BindVertexArray(GLuint vertexArray);
// Binds a framebuffer for drawing and reading, with a viewport over
// width x height from the origin; inside a guard only what changes is set.
void BindFramebuffer(GLuint framebuffer, int width, int height);
// Clears the framebuffer that is bound to transparent black. Inside a guard
// the host's clear colour comes back when the guard ends; outside one it is
// put back at once.
void ClearToTransparent();

class HostStateGuard {
public:
    // Reads the host's framebuffer bindings and viewport, and sets the
    // drawing state the passes rely on.
    HostStateGuard();
    // Puts back the framebuffer bindings, the viewport, the vertex array,
    // the clear colour and every drawing state it changed; leaves no program
    // current, empties every unit the call bound and makes unit 0 active. A
    // host's bindings on other units stay as they are.
    ~HostStateGuard();
    HostStateGuard(const HostStateGuard&) = delete;
    HostStateGuard& operator=(const HostStateGuard&) = delete;

    GLuint DrawFramebuffer() const { return static_cast<GLuint>(drawFramebuffer_); }
    // x, y, width, height.
    const GLint* Viewport() const { return viewport_; }
    // Binds the host's framebuffers and viewport again in the middle of the
    // call, for a pass that draws into the host's picture.
    void BindHostFramebuffer();

private:
    friend void BindTextureUnit(int, GLuint);
    friend void UseProgram(GLuint);
    friend void ForgetTextureBindings();
    friend void BindVertexArray(GLuint);
    friend void BindFramebuffer(GLuint, int, int);
    friend void ClearToTransparent();

    void SetDrawingState();
    void RestoreDrawingState() const;

    static constexpr int kSwitches = 7;  // the capabilities that must be off
    GLint drawFramebuffer_ = 0;
    GLint readFramebuffer_ = 0;
    GLint viewport_[4] = {0, 0, 0, 0};
    uint32_t boundUnits_ = 0;  // bit i: unit i was bound during the call
    // What the call's own binds left in place; -1 where not known.
    GLint unitTexture_[32];
    GLint activeUnit_ = -1;
    GLint program_ = -1;
    uint32_t switchesTurnedOff_ = 0;  // bit i: capability i was on
    bool colourMaskChanged_ = false;
    GLboolean colourMask_[4] = {GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE};
    bool polygonModeChanged_ = false;
    GLint polygonMode_[2] = {GL_FILL, GL_FILL};
    GLint pixelUnpackBuffer_ = 0;
    // The host's sampler objects on the units the call bound, where any.
    GLint samplers_[32] = {};
    bool vertexArraySaved_ = false;
    GLint vertexArray_ = 0;
    GLint vertexArrayCurrent_ = -1;
    // The framebuffer and viewport the call's own binds left in place.
    GLint framebufferCurrent_ = -1;
    GLint viewportCurrent_[4] = {-1, -1, -1, -1};
    // The host's framebuffers and viewport are what is bound now: nothing
    // to put back.
    bool hostFramebufferBound_ = true;
    bool clearColourSaved_ = false;
    GLfloat clearColour_[4] = {0, 0, 0, 0};
    HostStateGuard* outer_ = nullptr;
};

}  // namespace gpu
