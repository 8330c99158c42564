/*
 * Binds textures, programs, vertex arrays and framebuffers for the passes, with a record in the
 * active guard so that a repeated bind costs no GL call. The guard's constructor reads the host's
 * framebuffers and viewport, forces the drawing state and then registers itself in activeGuard.
 * The bind functions compare with its record, update it and, where needed, save a host value
 * before the first change; the destructor writes the saved values back. With no active guard they
 * go straight to GL.
 */
#include "gpu/HostState.h"

#include <algorithm>

namespace gpu {

namespace {

// The guard of the host call in progress. Host calls never run at the same
// time (the entry point serialises them), so one pointer is enough.
HostStateGuard* activeGuard = nullptr;

// Capabilities that change what a full-screen pass writes.
constexpr GLenum kSwitchesOff[] = {GL_BLEND,        GL_SCISSOR_TEST,       GL_DEPTH_TEST,
                                   GL_STENCIL_TEST, GL_CULL_FACE,          GL_RASTERIZER_DISCARD,
                                   GL_COLOR_LOGIC_OP};

}  // namespace

void BindTextureUnit(int unit, GLuint texture) {
    HostStateGuard* guard = activeGuard;
    // The guard records 32 units, one bit each in boundUnits_, so a unit outside 0 to 31 is bound
    // without being recorded.
    if (!guard || unit < 0 || unit >= 32) {
        glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
        glBindTexture(GL_TEXTURE_2D, texture);
        return;
    }
    if (guard->unitTexture_[unit] == static_cast<GLint>(texture)) return;
    if (guard->activeUnit_ != unit) {
        glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
        guard->activeUnit_ = unit;
    }
    glBindTexture(GL_TEXTURE_2D, texture);
    guard->unitTexture_[unit] = static_cast<GLint>(texture);
    const uint32_t bit = 1u << unit;
    // Only the first bind of a unit in a call reads its sampler: a later read would find our 0 and
    // overwrite the host's. The query answers for the active unit, which is this one by now.
    if (guard->boundUnits_ & bit) return;
    guard->boundUnits_ |= bit;
    // A sampler object would override the filtering and wrapping our
    // textures are made with.
    glGetIntegerv(GL_SAMPLER_BINDING, &guard->samplers_[unit]);
    if (guard->samplers_[unit] != 0) glBindSampler(static_cast<GLuint>(unit), 0);
}

void UseProgram(GLuint program) {
    if (activeGuard) {
        if (activeGuard->program_ == static_cast<GLint>(program)) return;
        activeGuard->program_ = static_cast<GLint>(program);
    }
    glUseProgram(program);
}

void ForgetTextureBindings() {
    if (!activeGuard) return;
    // With -1 recorded, the next bind on each unit reaches GL; boundUnits_ is kept, so the
    // destructor still empties those units.
    for (GLint& texture : activeGuard->unitTexture_) texture = -1;
}

void BindVertexArray(GLuint vertexArray) {
    if (HostStateGuard* guard = activeGuard) {
        if (guard->vertexArrayCurrent_ == static_cast<GLint>(vertexArray)) return;
        // Saved once, before the first change; reading again later would record one of our own
        // arrays as the host's.
        if (!guard->vertexArraySaved_) {
            glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &guard->vertexArray_);
            guard->vertexArraySaved_ = true;
        }
        guard->vertexArrayCurrent_ = static_cast<GLint>(vertexArray);
    }
    glBindVertexArray(vertexArray);
}

void BindFramebuffer(GLuint framebuffer, int width, int height) {
    HostStateGuard* guard = activeGuard;
    if (!guard || guard->framebufferCurrent_ != static_cast<GLint>(framebuffer)) {
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        if (guard) {
            guard->framebufferCurrent_ = static_cast<GLint>(framebuffer);
            guard->hostFramebufferBound_ = false;
        }
    }
    const GLint viewport[4] = {0, 0, width, height};
    // Compared apart from the framebuffer: going from one 256x128 target to another binds the
    // framebuffer but leaves the viewport alone.
    if (!guard || !std::equal(viewport, viewport + 4, guard->viewportCurrent_)) {
        glViewport(0, 0, width, height);
        if (guard) {
            std::copy(viewport, viewport + 4, guard->viewportCurrent_);
            guard->hostFramebufferBound_ = false;
        }
    }
}

void ClearToTransparent() {
    GLfloat saved[4] = {0, 0, 0, 0};
    GLfloat* host = activeGuard ? activeGuard->clearColour_ : saved;
    // In a guard the first clear saves the host's colour straight into the guard and leaves
    // transparent black set, so later clears need only glClear. Outside one, every clear saves and
    // restores.
    const bool mustSave = !activeGuard || !activeGuard->clearColourSaved_;
    if (mustSave) {
        glGetFloatv(GL_COLOR_CLEAR_VALUE, host);
        glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
        if (activeGuard) activeGuard->clearColourSaved_ = true;
    }
    glClear(GL_COLOR_BUFFER_BIT);
    if (!activeGuard) glClearColor(saved[0], saved[1], saved[2], saved[3]);
}

HostStateGuard::HostStateGuard() : outer_(activeGuard) {
    for (GLint& texture : unitTexture_) texture = -1;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawFramebuffer_);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readFramebuffer_);
    glGetIntegerv(GL_VIEWPORT, viewport_);
    SetDrawingState();
    activeGuard = this;
}

void HostStateGuard::SetDrawingState() {
    static_assert(sizeof kSwitchesOff / sizeof kSwitchesOff[0] == kSwitches, "one bit each");
    for (int i = 0; i < kSwitches; ++i) {
        // With only the scissor and depth tests on, at indices 1 and 2, the mask becomes 2 + 4 =
        // 6, and RestoreDrawingState enables just those two.
        if (glIsEnabled(kSwitchesOff[i])) {
            glDisable(kSwitchesOff[i]);
            switchesTurnedOff_ |= 1u << i;
        }
    }
    glGetBooleanv(GL_COLOR_WRITEMASK, colourMask_);
    colourMaskChanged_ = !(colourMask_[0] && colourMask_[1] && colourMask_[2] && colourMask_[3]);
    if (colourMaskChanged_) glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    // Some drivers answer one value, some two (front and back).
    glGetIntegerv(GL_POLYGON_MODE, polygonMode_);
    polygonModeChanged_ = polygonMode_[0] != GL_FILL;
    if (polygonModeChanged_) glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    // With an unpack buffer bound, making a texture would read from it.
    glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &pixelUnpackBuffer_);
    if (pixelUnpackBuffer_ != 0) glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
}

void HostStateGuard::RestoreDrawingState() const {
    for (int i = 0; i < kSwitches; ++i)
        if (switchesTurnedOff_ & (1u << i)) glEnable(kSwitchesOff[i]);
    if (colourMaskChanged_) glColorMask(colourMask_[0], colourMask_[1], colourMask_[2], colourMask_[3]);
    if (polygonModeChanged_) glPolygonMode(GL_FRONT_AND_BACK, static_cast<GLenum>(polygonMode_[0]));
    if (pixelUnpackBuffer_ != 0)
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, static_cast<GLuint>(pixelUnpackBuffer_));
}

HostStateGuard::~HostStateGuard() {
    activeGuard = outer_;
    // Skipped when no pass bound over the host's framebuffers, or when BindHostFramebuffer was the
    // last to bind.
    if (!hostFramebufferBound_) BindHostFramebuffer();
    glUseProgram(0);
    if (vertexArraySaved_) glBindVertexArray(static_cast<GLuint>(vertexArray_));
    if (clearColourSaved_)
        glClearColor(clearColour_[0], clearColour_[1], clearColour_[2], clearColour_[3]);
    RestoreDrawingState();
    // Unit 0 gets its sampler back here, but its texture is emptied after the loop, so that unit 0
    // ends up active. With units 0 and 2 bound, unit 2 is emptied first.
    for (int unit = 31; unit >= 0; --unit) {
        if (!(boundUnits_ & (1u << unit))) continue;
        if (samplers_[unit] != 0)
            glBindSampler(static_cast<GLuint>(unit), static_cast<GLuint>(samplers_[unit]));
        if (unit == 0) continue;
        glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    glActiveTexture(GL_TEXTURE0);
    if (boundUnits_ & 1u) glBindTexture(GL_TEXTURE_2D, 0);
}

void HostStateGuard::BindHostFramebuffer() {
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(drawFramebuffer_));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(readFramebuffer_));
    glViewport(viewport_[0], viewport_[1], viewport_[2], viewport_[3]);
    // The draw and read bindings may differ: no single framebuffer is current.
    framebufferCurrent_ = -1;
    // The viewport, unlike the framebuffer, is one known value, so a following BindFramebuffer
    // with the same rectangle need not set it again.
    std::copy(viewport_, viewport_ + 4, viewportCurrent_);
    hostFramebufferBound_ = true;
}

}  // namespace gpu
