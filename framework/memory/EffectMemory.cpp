/*
 * Keeps pictures an effect needs beyond a single draw: a ring of captured input frames, a pre-pass
 * target, and a state texture that feeds back into itself. CaptureHistory, RunPrePass and
 * RunStatePasses each remake their targets when the wanted size changes and store an empty size
 * when that fails; BindMemoryTextures goes by those sizes when it offers the results to the
 * effect's program. The pre-pass has to run before the state passes of a frame, because they
 * sample its target. Echoes and state follow host time: a step backwards or a long pause refills
 * or restarts them.
 */
#include "framework/memory/EffectMemory.h"

#include <algorithm>
#include <cmath>

#include "framework/FrameStep.h"
#include "framework/TextureUnits.h"
#include "framework/ProgramRegistry.h"
#include "gpu/HostState.h"

namespace fx {

namespace {

// Echo frames and state memory never exceed the pixels of 1920 x 1080.
constexpr double kMemoryMaxPixels = 1920.0 * 1080.0;
constexpr int kMinMemorySide = 8;
constexpr int kPreMinLines = 720;
// Lower bound for config.preMaxPixels, which also keeps the division in CapPixels away from a
// budget of zero.
constexpr double kPreMinBudget = 4096.0;
// A pause longer than this refills every echo slot with the current picture.
constexpr double kEchoRefillPause = 1.5;
// Applies to a delay passed in by the caller: a delay of 0 still means at most 50 captures per
// second.
constexpr float kMinDelay = 0.02f;
// A pause longer than this restarts the state memory.
constexpr double kStateRestartPause = 1.0;

// Rounds to the nearest pixel: 1080 at 0.25 gives 270, while 20 at 0.25 would give 5 and is raised
// to 8.
int ScaledSide(int side, float scale) {
    return std::max(kMinMemorySide, static_cast<int>(std::lround(static_cast<float>(side) * scale)));
}

// Shrinks w x h to `budget` pixels keeping its aspect; sides stay >= 8.
TargetSize CapPixels(TargetSize size, double budget) {
    // The product is taken in double, so large sides cannot overflow an int.
    const double ratio = static_cast<double>(size.width) * size.height / budget;
    if (ratio <= 1.0) return size;
    // The square root shares the excess between both sides: 3840 x 2160 against 1920 x 1080 pixels
    // is a ratio of 4, so each side is halved. Truncation then keeps the result within the budget,
    // unless the minimum side raises it.
    const double f = 1.0 / std::sqrt(ratio);
    return {std::max(kMinMemorySide, static_cast<int>(size.width * f)),
            std::max(kMinMemorySide, static_cast<int>(size.height * f))};
}

// The state step: the host time since the last one, within 1/240 .. 1/15 s.
float StateStep(double now, const std::optional<double>& last) {
    // The same three conditions make RunStatePasses clear the memory; the two tests have to stay
    // in step, or a cleared state would advance by the length of the pause.
    if (!last || now < *last || now - *last > kStateRestartPause)
        return static_cast<float>(FrameStep::kRestart);
    return static_cast<float>(FrameStep::Of(now - *last));
}

}  // namespace

// The cap applies after scaling, so 3840 x 2160 at scale 0.5 is 1920 x 1080 and passes unchanged.
TargetSize CappedMemorySize(int viewportWidth, int viewportHeight, float scale) {
    return CapPixels({ScaledSide(viewportWidth, scale), ScaledSide(viewportHeight, scale)},
                     kMemoryMaxPixels);
}

TargetSize PrePassSize(const FXConfig& config, int renderWidth, int renderHeight,
                       int renderHeightUnclamped) {
    // A fixed size skips the line minimum and the budget.
    if (config.preFixedWidth > 0) return {config.preFixedWidth, config.preFixedHeight};
    // Tall outputs keep at least 720 lines, smaller ones get the full size;
    // the budget caps both.
    float s = config.preScale;
    // The unclamped height decides which rule applies, but the scale is worked out from the actual
    // render height. With 1920 x 1080 and preScale 0.5, 540 lines are too few, so s becomes 0.667
    // and the result is 1280 x 720. At 720 lines or fewer, a scale below 1 is raised to 1.
    if (renderHeightUnclamped > kPreMinLines) {
        if (static_cast<float>(renderHeight) * s < static_cast<float>(kPreMinLines))
            s = static_cast<float>(kPreMinLines) / static_cast<float>(renderHeight);
    } else if (s < 1.0f) {
        s = 1.0f;
    }
    return CapPixels({ScaledSide(renderWidth, s), ScaledSide(renderHeight, s)},
                     std::max(kPreMinBudget, config.preMaxPixels));
}

// Only stores the texts; they reach the programs through the list InitPrograms builds afterwards.
void EffectMemory::SetEffectPrograms(std::string vertex, std::string stateFragment,
                                     std::string preFragment) {
    vertexSource_ = std::move(vertex);
    stateSource_ = std::move(stateFragment);
    preSource_ = std::move(preFragment);
}

// Lists just the programs the configuration switches on. State and pre-pass share the effect's
// vertex text, while the capture program comes from the registry.
std::vector<StageProgram> EffectMemory::InitPrograms() {
    std::vector<StageProgram> programs;
    if (config_.stateOn) programs.push_back({&stateProgram_, {"state", vertexSource_, stateSource_}});
    if (config_.preOn) programs.push_back({&preProgram_, {"pre", vertexSource_, preSource_}});
    if (config_.historyFrames > 0) programs.push_back({&captureProgram_, RegisteredProgram("capture")});
    return programs;
}

void EffectMemory::Release() {
    stateProgram_.Release();
    preProgram_.Release();
    captureProgram_.Release();
    for (gpu::RenderTarget& target : echoTargets_) target.Release();
    preTarget_.Release();
    stateTargets_.Release();
    // Empty sizes and unset times make the next passes recreate their targets, refill the echoes
    // and restart the state.
    echoSize_ = preSize_ = stateSize_ = TargetSize{};
    echoIndex_ = 0;
    lastCaptureTime_.reset();
    stateTime_.reset();
}

// Writes at most one new echo per interval into the slot at echoIndex_, or the current picture
// into all slots on a refill. A given delay replaces the configured interval.
void EffectMemory::CaptureHistory(const FrameSizes& sizes, const FrameAnalysis& frame,
                                  std::optional<float> delay) {
    const int frames = config_.historyFrames;
    const TargetSize size =
        CappedMemorySize(sizes.hostViewport[2], sizes.hostViewport[3], config_.echoScale);
    bool refill = false;
    if (size != echoSize_ || !echoTargets_[0].Exists()) {
        for (gpu::RenderTarget& target : echoTargets_) target.Release();
        bool made = true;
        for (int slot = 0; slot < frames && made; ++slot)
            made = echoTargets_[slot].Create(size.width, size.height, GL_RGBA8);
        // After a failure the empty size differs from the wanted one, so the next call frees
        // whatever slots were made and tries again; this call returns below without capturing.
        echoSize_ = made ? size : TargetSize{};
        // New textures hold no defined picture, so they are all filled before anything samples
        // them.
        refill = true;
    }

    const double now = frame.hostTime;
    // An unset time forces a refill, and the interval test below relies on that: it reads the time
    // only when no refill is due.
    if (!lastCaptureTime_ || now < *lastCaptureTime_ || now - *lastCaptureTime_ > kEchoRefillPause)
        refill = true;
    if (echoSize_.width == 0) return;
    // Compared in single precision like the interval itself, so frames
    // exactly one interval apart (0.1 s of host time is 0.1000000015 as a
    // float) are each captured.
    const float interval = delay ? std::max(*delay, kMinDelay) : config_.echoInterval;
    if (!refill && static_cast<float>(now - *lastCaptureTime_) < interval) return;

    captureProgram_.Use();
    gpu::BindTextureUnit(kUnitInput, frame.inputPicture);
    captureProgram_.SetInt("inputTexture", kUnitInput);
    captureProgram_.SetVec2("maxUV", frame.maxUV[0], frame.maxUV[1]);
    if (refill) {
        for (int slot = 0; slot < frames; ++slot) {
            DrawInto(quad_, echoTargets_[slot]);
            // All slots get the same time, so their ages are equal until later captures replace
            // them one by one.
            echoTimes_[slot] = now;
        }
        echoIndex_ = 0;
    } else {
        // echoIndex_ names the next slot to overwrite, which is the oldest one, and moves on after
        // the draw; the newest picture is therefore the slot just before it.
        DrawInto(quad_, echoTargets_[echoIndex_]);
        echoTimes_[echoIndex_] = now;
        echoIndex_ = (echoIndex_ + 1) % frames;
    }
    lastCaptureTime_ = now;
}

void EffectMemory::RunPrePass(const FrameSizes& sizes, const FrameAnalysis& frame,
                              const SetFrameUniforms& setUniforms) {
    const TargetSize size =
        PrePassSize(config_, sizes.renderWidth, sizes.renderHeight, sizes.renderHeightUnclamped);
    if (size != preSize_ || !preTarget_.Exists()) {
        preTarget_.Release();
        // A fixed size holds per-cell data read unfiltered: full floats.
        const GLenum format = config_.preFixedWidth > 0 ? GL_RGBA32F : GL_RGBA16F;
        // A failed Create stores an empty size, which skips the pass here and keeps the state
        // passes and BindMemoryTextures from using the target.
        preSize_ = preTarget_.Create(size.width, size.height, format) ? size : TargetSize{};
    }
    if (preSize_.width < 1) return;

    preProgram_.Use();
    // The uniforms get the render size here, whereas the state passes send the host's viewport
    // size.
    setUniforms(preProgram_, static_cast<float>(sizes.renderWidth),
                static_cast<float>(sizes.renderHeight));
    BindAnalysisFields(preProgram_, frame);
    preProgram_.SetVec2("preTexel", 1.0f / static_cast<float>(preSize_.width),
                        1.0f / static_cast<float>(preSize_.height));
    // Every texel is written each frame: never cleared.
    DrawInto(quad_, preTarget_);
}

void EffectMemory::RunStatePasses(const FrameSizes& sizes, const FrameAnalysis& frame,
                                  const SetFrameUniforms& setUniforms) {
    const int viewportWidth = sizes.hostViewport[2];
    const int viewportHeight = sizes.hostViewport[3];
    const TargetSize size = CappedMemorySize(viewportWidth, viewportHeight, config_.stateScale);
    const double now = frame.hostTime;
    const std::optional<double> last = stateTime_;
    // Stored before the early return below, so the next step is measured from this call even if
    // the targets could not be made.
    stateTime_ = now;
    stateDt_ = StateStep(now, last);
    bool restart = !last || now < *last || now - *last > kStateRestartPause;
    if (size != stateSize_ || !stateTargets_.Exists()) {
        if (!stateTargets_.Create(size.width, size.height, GL_RGBA16F)) {
            stateTargets_.Release();
            stateSize_ = TargetSize{};
            return;
        }
        stateSize_ = size;
        restart = true;
    }
    if (restart) {
        // Needed for a change of size, where StateStep has returned an ordinary step although the
        // memory starts empty.
        stateDt_ = static_cast<float>(FrameStep::kRestart);
        stateTargets_.Clear();
    }

    const float texel[2] = {1.0f / static_cast<float>(stateSize_.width),
                            1.0f / static_cast<float>(stateSize_.height)};
    const bool withPre = config_.preOn && preSize_.width > 0;
    // At least one pass runs even when the configured count is 0 or less. Each pass is sent the
    // full stateDt_, not a share of it.
    for (int i = 0; i < std::max(config_.stateIterations, 1); ++i) {
        stateProgram_.Use();
        stateProgram_.SetInt("stateIter", i);
        setUniforms(stateProgram_, static_cast<float>(viewportWidth),
                    static_cast<float>(viewportHeight));
        BindAnalysisFields(stateProgram_, frame);
        // Each pass reads what the pass before it wrote.
        gpu::BindTextureUnit(kUnitState, stateTargets_.Newest().Texture());
        stateProgram_.SetVec2("stateTexel", texel[0], texel[1]);
        stateProgram_.SetFloat("stateDt", stateDt_);
        if (withPre) {
            gpu::BindTextureUnit(kUnitPre, preTarget_.Texture());
            stateProgram_.SetVec2("preTexel", 1.0f / static_cast<float>(preSize_.width),
                                  1.0f / static_cast<float>(preSize_.height));
        }
        DrawInto(quad_, stateTargets_.Next());
        // The swap sits inside the loop so that the next iteration finds this result under
        // Newest(), which is also why the state texture is bound anew in each pass.
        stateTargets_.Advance();
    }
}

// The program has to be current, as the setters act on the current one. State and pre-pass are
// left unbound when their size is empty.
void EffectMemory::BindMemoryTextures(gpu::ShaderProgram& program, double hostTime) const {
    if (config_.historyFrames > 0) {
        float ages[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        const bool echoes = echoSize_.width > 0;
        if (echoes) {
            for (int i = 0; i < 4; ++i) {
                // With fewer than four echo frames the last units repeat the oldest slot, so all
                // four samplers have a picture.
                const int slot = EchoSlot(i);
                gpu::BindTextureUnit(kUnitEcho0 + i, echoTargets_[slot].Texture());
                // Host time that runs backwards would give a negative age; it is held at 0.
                ages[i] = static_cast<float>(std::max(hostTime - echoTimes_[slot], 0.0));
            }
        }
        // Instances of an effect share its program, and a uniform keeps what
        // the last instance sent: a frame without echo frames says so rather
        // than leave another frame's count and ages in place.
        program.SetVec4("echoAge", ages[0], ages[1], ages[2], ages[3]);
        program.SetInt("echoCount", echoes ? config_.historyFrames : 0);
    }
    if (config_.stateOn && stateSize_.width > 0) {
        gpu::BindTextureUnit(kUnitState, stateTargets_.Newest().Texture());
        program.SetVec2("stateTexel", 1.0f / static_cast<float>(stateSize_.width),
                        1.0f / static_cast<float>(stateSize_.height));
        program.SetFloat("stateDt", stateDt_);
    }
    if (config_.preOn && preSize_.width > 0) {
        gpu::BindTextureUnit(kUnitPre, preTarget_.Texture());
        program.SetVec2("preTexel", 1.0f / static_cast<float>(preSize_.width),
                        1.0f / static_cast<float>(preSize_.height));
    }
}

// Turns an age rank (0 is the newest) into a ring slot. With 4 frames and echoIndex_ 1, rank 0 is
// slot 0 and rank 1 comes to -1, which wraps to slot 3. Ranks past the end stop at the oldest
// frame. Expects historyFrames above 0, because of the modulo.
int EffectMemory::EchoSlot(int i) const {
    const int frames = config_.historyFrames;
    const int slot = (echoIndex_ - 1 - std::min(i, frames - 1)) % frames;
    // The remainder keeps the sign of a negative dividend in C++, so one ring length is added
    // back.
    return slot < 0 ? slot + frames : slot;
}

}  // namespace fx
