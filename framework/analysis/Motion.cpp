/*
 * Keeps two fading trails, each drawn from its newest target into its next one and then advanced.
 * The motion field is stepped from the input picture. The reveal trail is stepped from two
 * successive stabilised pictures and follows the restarts of the stabilisation. A motion program
 * that does not compile fails the stage, while a missing reveal program or target only leaves the
 * reveal trail unstepped.
 */
#include "framework/analysis/Motion.h"

#include "framework/shaders/ShaderTexts.h"
#include "gpu/HostState.h"

namespace fx {

bool Motion::Compile() {
    // An effect without the motion history needs no program here and succeeds at once.
    return !config_.motionHistory || fieldProgram_.Compile(kFullScreenVS, kMotionFS);
}

bool Motion::MakeFieldTargets(const FieldGrid& grid) {
    if (!config_.motionHistory) return true;
    if (!field_.Create(grid.width, grid.height, GL_RGBA16F)) return false;
    field_.Clear();
    return true;
}

void Motion::Release() {
    fieldProgram_.Release();
    revealProgram_.Release();
    // With the flag cleared, the reveal program gets a new attempt the next time it is needed.
    revealFailed_ = false;
    field_.Release();
    reveal_.Release();
    revealActive_ = false;
}

const gpu::RenderTarget& Motion::UpdateField(GLuint picture, const float maxUV[2], float sens,
                                             float decay) {
    // Taken before the advance, so it names the target to draw; after the advance the same target
    // is the newest and is returned.
    const gpu::RenderTarget& next = field_.Next();
    fieldProgram_.Use();
    gpu::BindTextureUnit(0, picture);
    gpu::BindTextureUnit(1, field_.Newest().Texture());
    fieldProgram_.SetInt("inputTexture", 0);
    fieldProgram_.SetInt("prevTex", 1);
    fieldProgram_.SetVec2("maxUV", maxUV[0], maxUV[1]);
    fieldProgram_.SetVec2("fieldTexel", 1.0f / static_cast<float>(next.Width()),
                          1.0f / static_cast<float>(next.Height()));
    fieldProgram_.SetFloat("sens", sens);
    fieldProgram_.SetFloat("decay", decay);
    fieldProgram_.SetFloat("warm", field_.Warm());
    DrawInto(quad_, next);
    field_.Advance();
    return field_.Newest();
}

void Motion::UpdateReveal(bool wanted, const StabilisedInput& stabilised, float threshold,
                          float decay) {
    // The trail compares stabilised pictures: new ones make it stale.
    if (stabilised.restarted) {
        // Releasing the targets also lets PrepareReveal make them again at the new picture's size,
        // since it tests only whether they exist.
        reveal_.Release();
        reveal_.Restart();
    }
    if (!wanted) {
        revealActive_ = false;
        return;
    }
    // A trail left from before a pause is not continued. Wanted on frame 1, not on 2 and wanted
    // again on 3, it restarts on 3.
    if (!revealActive_) reveal_.Restart();
    // Set before the early return below, so a frame on which the stabilisation did not run does
    // not count as a pause and causes no restart. The picture is looked at only if it ran.
    revealActive_ = true;
    if (!stabilised.ran || !PrepareReveal(*stabilised.picture)) return;

    const gpu::RenderTarget& next = reveal_.Next();
    revealProgram_.Use();
    gpu::BindTextureUnit(0, stabilised.picture->Texture());
    gpu::BindTextureUnit(1, stabilised.previous->Texture());
    gpu::BindTextureUnit(2, reveal_.Newest().Texture());
    revealProgram_.SetInt("curTex", 0);
    revealProgram_.SetInt("prevTex", 1);
    revealProgram_.SetInt("histTex", 2);
    revealProgram_.SetVec2("texel", 1.0f / static_cast<float>(next.Width()),
                           1.0f / static_cast<float>(next.Height()));
    revealProgram_.SetFloat("thr", threshold);
    revealProgram_.SetFloat("decay", decay);
    // The previous stabilised picture is real only once both histories are
    // warm.
    revealProgram_.SetFloat("warm", reveal_.IsWarm() && stabilised.warm ? 1.0f : 0.0f);
    DrawInto(quad_, next);
    reveal_.Advance();
}

// The two failures differ: a program that does not compile is remembered and not tried again,
// while targets that cannot be made are released and tried on the next call.
bool Motion::PrepareReveal(const gpu::RenderTarget& picture) {
    if (!revealProgram_.Ready() && !revealFailed_)
        revealFailed_ = !revealProgram_.Compile(kFullScreenVS, kRevealFS);
    if (!revealProgram_.Ready()) return false;
    if (!reveal_.Newest().Exists()) {
        // Made at most once per size: the stabilisation releases the reveal
        // whenever it makes its own targets again.
        if (!reveal_.Create(picture.Width(), picture.Height(), GL_RGBA8)) {
            reveal_.Release();
            return false;
        }
        // The trail decays from what the new targets hold: nothing.
        reveal_.Clear();
    }
    return reveal_.Exists();
}

}  // namespace fx
