/*
 * Steps the body's velocity and spring displacement once a frame, then optionally low-passes the
 * displacement. Step draws twice: the first pass writes differences into targets slightly larger
 * than the field, the second reads them and writes both histories at once. phys_ and spring_ are
 * created, cleared and advanced together, because each group in both_ ties the same place of the
 * two. BuildInertiaField reads the newest phys_, so it has to follow the frame's Step.
 */
#include "framework/analysis/Physics.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "framework/FrameStep.h"
#include "framework/ProgramRegistry.h"
#include "gpu/HostState.h"

namespace fx {

namespace {

// The inertia field's disc (see inertia.frag.glsl): tap k of 128 at radius
// 0.18 sqrt(t) picture heights, angle 2.39996323 k (the golden angle),
// weight exp(-2 t), with t = (k + 0.5) / 128.
constexpr int kDiscTaps = 128;
// Three floats a tap: x, y, weight. The square root spreads the taps evenly over the disc's area.
// Tap 0 has t = 0.0039, so radius 0.01125 at angle 0 and weight 0.992; tap 127 has t = 0.996, so
// radius 0.1797 and weight 0.136.
std::array<float, 3 * kDiscTaps> DiscTaps() {
    std::array<float, 3 * kDiscTaps> taps{};
    for (int k = 0; k < kDiscTaps; ++k) {
        const double t = (k + 0.5) / kDiscTaps;
        const double r = 0.18 * std::sqrt(t);
        const double angle = 2.39996323 * k;
        taps[3 * k] = static_cast<float>(std::cos(angle) * r);
        taps[3 * k + 1] = static_cast<float>(std::sin(angle) * r);
        taps[3 * k + 2] = static_cast<float>(std::exp(-2.0 * t));
    }
    return taps;
}

}  // namespace

std::vector<StageProgram> Physics::InitPrograms() {
    std::vector<StageProgram> programs = {{&gradientProgram_, RegisteredProgram("phys_gradient")},
                                          {&physProgram_, RegisteredProgram("phys")}};
    if (config_.genericInertia) {
        programs.push_back({&blocksProgram_, RegisteredProgram("inertia_blocks")});
        programs.push_back({&inertiaProgram_, RegisteredProgram("inertia")});
    }
    return programs;
}

// Checking gradient_ alone covers its two companions, since the gradients_ group is made only
// after all three exist at one size. A 480 x 270 grid needs 484 x 274 there, and 120 x 68 for the
// inertia field.
bool Physics::HasFieldTargets(const FieldGrid& grid) const {
    const bool withInertiaField = config_.genericInertia;
    return phys_.HasSize(grid.width, grid.height) && spring_.HasSize(grid.width, grid.height) &&
           both_[0].Exists() && both_[1].Exists() && gradients_.Exists() &&
           gradient_.Width() == grid.width + 2 * kApron &&
           gradient_.Height() == grid.height + 2 * kApron &&
           (!withInertiaField || (inertia_.Width() == InertiaSide(grid.width) &&
                                  inertia_.Height() == InertiaSide(grid.height) &&
                                  blocks_.Exists()));
}

bool Physics::MakeFieldTargets(const FieldGrid& grid) {
    const bool withInertiaField = config_.genericInertia;
    for (gpu::TargetGroup& group : both_) group.Release();
    for (gpu::PingPong* history : {&phys_, &spring_}) {
        if (!history->Create(grid.width, grid.height, GL_RGBA16F)) return false;
        // The first step reads both histories before anything has been drawn into them.
        history->Clear();
    }
    for (int place = 0; place < 2; ++place)
        if (!both_[place].Create({&spring_.At(place), &phys_.At(place)})) return false;
    gradients_.Release();
    // The neighbours' values are half floats in their own histories and stay
    // exact in a half-float target.
    const struct {
        gpu::RenderTarget* target;
        GLenum format;
    } prePass[] = {{&gradient_, GL_RGBA32F}, {&wideGradient_, GL_RGBA32F}, {&neighbours_, GL_RGBA16F}};
    for (const auto& [target, format] : prePass) {
        target->Release();
        if (!target->Create(grid.width + 2 * kApron, grid.height + 2 * kApron, format))
            return false;
    }
    if (!gradients_.Create({&gradient_, &wideGradient_, &neighbours_})) return false;
    if (withInertiaField) {
        // Always written before they are read: not cleared.
        for (gpu::RenderTarget* target : {&blocks_, &inertia_}) {
            target->Release();
            if (!target->Create(InertiaSide(grid.width), InertiaSide(grid.height), GL_RGBA16F))
                return false;
        }
    }
    // A negative time makes the next Step take the nominal interval instead of measuring across
    // the remake.
    fieldTime_ = -1.0;
    return true;
}

void Physics::Release() {
    gradientProgram_.Release();
    physProgram_.Release();
    blocksProgram_.Release();
    inertiaProgram_.Release();
    // Uniform values live in the program object, so a newly made program needs the disc sent
    // again.
    discSent_ = false;
    for (gpu::TargetGroup& group : both_) group.Release();
    gradients_.Release();
    gradient_.Release();
    wideGradient_.Release();
    neighbours_.Release();
    phys_.Release();
    spring_.Release();
    blocks_.Release();
    inertia_.Release();
}

PhysicsStep Physics::Step(GLuint maskField, double hostTime, float inertia) {
    // A host clock that stands still or runs back gives a nominal step; a
    // stall never gives more than 1/15 s, so nothing is flung.
    double dt = FrameStep::kRestart;
    if (fieldTime_ >= 0.0 && fieldTime_ < hostTime) dt = FrameStep::Of(hostTime - fieldTime_);
    // Stored even after a nominal step, so a clock that jumps back costs one frame only: from 10.0
    // to 3.0 gives the nominal step, then 3.02 measures 0.02 s from 3.0.
    fieldTime_ = hostTime;
    const float fieldDt = static_cast<float>(dt);

    const float texelX = 1.0f / static_cast<float>(phys_.Next().Width());
    const float texelY = 1.0f / static_cast<float>(phys_.Next().Height());

    // The flow's differences, once per texel of the field and its apron.
    gradientProgram_.Use();
    // These three bindings serve both passes: the second points its samplers at units 0 to 2
    // without binding them again.
    gpu::BindTextureUnit(0, maskField);
    gpu::BindTextureUnit(2, spring_.Newest().Texture());
    gpu::BindTextureUnit(1, phys_.Newest().Texture());
    gradientProgram_.SetInt("fieldTex", 0);
    gradientProgram_.SetInt("physTex", 1);
    gradientProgram_.SetInt("physVTex", 2);
    gradientProgram_.SetVec2("fieldTexel", texelX, texelY);
    gradientProgram_.SetInt("apron", kApron);
    gradients_.BindForDrawing();
    quad_.Draw();

    physProgram_.Use();
    // Units 3 to 5 take what the first pass has just written, so that draw must come before this
    // one.
    gpu::BindTextureUnit(3, gradient_.Texture());
    gpu::BindTextureUnit(4, wideGradient_.Texture());
    gpu::BindTextureUnit(5, neighbours_.Texture());
    physProgram_.SetInt("fieldTex", 0);
    physProgram_.SetInt("physTex", 1);
    physProgram_.SetInt("physVTex", 2);
    physProgram_.SetInt("gradTex", 3);
    physProgram_.SetInt("wideGradTex", 4);
    physProgram_.SetInt("nbrTex", 5);
    physProgram_.SetInt("apron", kApron);
    physProgram_.SetVec2("fieldTexel", texelX, texelY);
    const float gradW = static_cast<float>(gradient_.Width());
    const float gradH = static_cast<float>(gradient_.Height());
    // A field coordinate u lies at u * gradScale + gradOffset in the larger targets. With a width
    // of 480 the scale is 480/484 and the offset 2/484, so u = 0 lands on 2/484 and u = 1 on
    // 482/484, just inside the apron.
    physProgram_.SetVec2("gradScale", (gradW - 2.0f * kApron) / gradW,
                         (gradH - 2.0f * kApron) / gradH);
    physProgram_.SetVec2("gradOffset", kApron / gradW, kApron / gradH);
    physProgram_.SetFloat("dt", fieldDt);
    physProgram_.SetFloat("warm", phys_.Warm());
    physProgram_.SetFloat("inertia", inertia);
    // The place comes from phys_ but selects spring_'s target too, which is right only while both
    // histories stand at the same place.
    both_[phys_.NextPlace()].BindForDrawing();
    quad_.Draw();
    // Both advance after the draw; advancing just one would make later steps read one history from
    // the texture being written.
    phys_.Advance();
    spring_.Advance();
    return {phys_.Newest().Texture(), fieldDt};
}

GLuint Physics::BuildInertiaField(GLuint maskField, float aspectYX, float inertia) {
    // At zero or negative inertia the texture comes back undrawn, with its earlier contents. The
    // existence checks also stop effects without genericInertia, for which neither these targets
    // nor their programs are set up.
    if (inertia <= 0.0f || !inertia_.Exists() || !blocks_.Exists()) return inertia_.Texture();
    blocksProgram_.Use();
    gpu::BindTextureUnit(0, maskField);
    // Step has already advanced phys_, so this is the current frame's displacement.
    gpu::BindTextureUnit(1, phys_.Newest().Texture());
    blocksProgram_.SetInt("fieldTex", 0);
    blocksProgram_.SetInt("physTex", 1);
    DrawInto(quad_, blocks_);

    inertiaProgram_.Use();
    gpu::BindTextureUnit(0, blocks_.Texture());
    inertiaProgram_.SetInt("blockTex", 0);
    inertiaProgram_.SetFloat("aspYX", aspectYX);
    // glUniform3fv writes to the program in use, so this has to stay after Use. The table is
    // computed once and shared by every Physics object, while the flag belongs to each object's
    // own program.
    if (!discSent_) {
        static const std::array<float, 3 * kDiscTaps> kDisc = DiscTaps();
        glUniform3fv(inertiaProgram_.Location("disc"), kDiscTaps, kDisc.data());
        discSent_ = true;
    }
    DrawInto(quad_, inertia_);
    return inertia_.Texture();
}

}  // namespace fx
