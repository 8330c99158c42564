#include "framework/analysis/Reveal.h"

#include "framework/ProgramRegistry.h"
#include "gpu/HostState.h"

namespace fx {

std::vector<StageProgram> Reveal::FirstNeedPrograms() {
    return {{&revealProgram_, RegisteredProgram("reveal")}};
}

void Reveal::Release() {
    revealProgram_.Release();
    revealFailed_ = false;
    reveal_.Release();
    revealActive_ = false;
}

GLuint Reveal::Update(bool wanted, const StabilisedInput& stabilised, float threshold,
                      float decay) {
    Step(wanted, stabilised, threshold, decay);
    return RevealField() ? RevealField()->Texture() : 0;
}

void Reveal::Step(bool wanted, const StabilisedInput& stabilised, float threshold, float decay) {
    // The trail compares stabilised pictures: new ones make it stale.
    if (stabilised.restarted) {
        reveal_.Release();
        reveal_.Restart();
    }
    if (!wanted) {
        revealActive_ = false;
        return;
    }
    if (!revealActive_) reveal_.Restart();
    revealActive_ = true;
    if (!stabilised.ran || !Prepare(*stabilised.picture)) return;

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

bool Reveal::Prepare(const gpu::RenderTarget& picture) {
    if (!revealProgram_.Ready() && !revealFailed_)
        revealFailed_ = !revealProgram_.Compile(RegisteredProgram("reveal"));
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
