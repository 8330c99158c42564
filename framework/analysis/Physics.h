// How the body moves: optical flow over the wide and soft masks gives its
// velocity, and a damped spring driven by its acceleration gives the lag and
// overshoot that effects ride ("inertia").
#pragma once

#include "framework/FXConfig.h"
#include "framework/Stage.h"
#include "framework/analysis/FieldGrid.h"
#include "gpu/PingPong.h"
#include "gpu/RenderTarget.h"
#include "gpu/ScreenQuad.h"
#include "gpu/ShaderProgram.h"
#include "gpu/TargetGroup.h"

namespace fx {

// What one physics step made.
struct PhysicsStep {
    GLuint field = 0;          // the newest physics field (velocity, displacement)
    float dt = 1.0f / 60.0f;   // the step's interval, the frame's `fieldDt`
};

class Physics : public Stage {
public:
    Physics(const gpu::ScreenQuad& quad, const FXConfig& config) : quad_(quad), config_(config) {}

    // The flow and spring programs; the inertia low-pass's too for effects
    // moved as a whole.
    std::vector<StageProgram> InitPrograms() override;
    bool HasFieldTargets(const FieldGrid& grid) const override;
    // Physics and spring histories (cleared, restarted; the next step uses a
    // nominal interval) and, for effects moved as a whole, the inertia field.
    bool MakeFieldTargets(const FieldGrid& grid) override;
    void Release() override;

    // One step from the newest mask field at host time `hostTime`. Returns
    // the new physics field and the step's interval: the time since the last
    // step within 1/240 .. 1/15 s, or 1/60 when the clock stood still or ran
    // back.
    PhysicsStep Step(GLuint maskField, double hostTime, float inertia);
    // The displacement the wrapper applies, low-passed once per frame, on a
    // quarter of the field grid (block sums of the whole grid, then a disc
    // over them), over a body-sized disc of the texels well inside a body in
    // `maskField`'s soft mask (the field this frame's step read). `aspectYX`
    // is the viewport's height / width.
    // Returns the inertia field; at "Inertia" 0 it is not drawn (the wrapper
    // then reads none of it).
    GLuint BuildInertiaField(GLuint maskField, float aspectYX, float inertia);

    const gpu::RenderTarget& PhysField() const { return phys_.Newest(); }
    const gpu::RenderTarget& SpringField() const { return spring_.Newest(); }
    const gpu::RenderTarget& InertiaField() const { return inertia_; }
    // The inertia field's side for a field grid side: a quarter, rounded
    // up. Its low-pass spans some 50 field texels, so it changes little over
    // four, and read filtered it costs a sixteenth of the full grid. The
    // block sums it is made from have the same size.
    static int InertiaSide(int fieldSide) { return (fieldSide + 3) / 4; }

private:
    // Texels of the gradient targets beyond the field on each side. Beyond
    // the field every clamped sample of a signal is its border texel, so from
    // some texel out the differences stay what that texel holds, and the
    // targets' own clamping repeats it for taps further out. The fine
    // signal's central differences settle one texel out, the wide mask's
    // one-sided differences over two texels settle two texels out on the low
    // side: two texels give the border the same result as sampling the
    // signals themselves.
    static constexpr int kApron = 2;

    const gpu::ScreenQuad& quad_;
    const FXConfig& config_;
    gpu::ShaderProgram gradientProgram_;
    gpu::ShaderProgram physProgram_;
    gpu::ShaderProgram blocksProgram_;
    gpu::ShaderProgram inertiaProgram_;
    bool discSent_ = false;  // the disc's taps, sent once to the inertia program
    // The flow's differences of this frame (the fine signal's, the wide
    // mask's), float32 so that sampling them loses nothing against
    // differencing the samples; and what the velocity's neighbour spread
    // reads (the previous velocity, the soft mask), so each of its taps is
    // one filtered read instead of two. Written together.
    gpu::RenderTarget gradient_;
    gpu::RenderTarget wideGradient_;
    gpu::RenderTarget neighbours_;
    gpu::TargetGroup gradients_;
    // rg velocity, ba spring displacement.
    gpu::PingPong phys_;
    // rg spring velocity; b the fine signal (soft mask and a quarter of the
    // luma) and a the wide mask of the frame that wrote it.
    // Advanced together with phys_, so they share its warm-up.
    gpu::PingPong spring_;
    // Draws both histories at once: spring_ and phys_ at the same place.
    gpu::TargetGroup both_[2];
    // rg the weighted displacement, b the weight: means over 4x4 field texels.
    gpu::RenderTarget blocks_;
    gpu::RenderTarget inertia_;
    double fieldTime_ = -1.0;  // host time of the last step; -1 before the first
};

}  // namespace fx
