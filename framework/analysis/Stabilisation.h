// Steadies a noisy key over time: the input picture's alpha at its own
// resolution (the mask field is steadied where it is made). Small changes
// move a fraction `amin` of the way per frame, large ones pass at once.
#pragma once

#include "framework/Stage.h"
#include "gpu/PingPong.h"
#include "gpu/ScreenQuad.h"
#include "gpu/ShaderProgram.h"
#include "gpu/TextureRecord.h"

namespace fx {

// How fast small changes of the key get through, from "Edge_Smooth": the
// share held back per frame at 60 fps, made frame-rate independent with the
// previous frame's interval.
struct EdgeResponse {
    float smooth = 0.0f;  // "Edge_Smooth", within 0..1
    float amin = 1.0f;    // fraction of a small change taken per frame

    static EdgeResponse For(float edgeSmooth, float fieldDt);
    // The mask field is smoothed only while "Edge_Smooth" is on at all.
    float FieldAmin() const { return smooth > 0.001f ? amin : 1.0f; }
};

// What the input stabilisation did this frame.
struct StabilisedInput {
    bool ran = false;        // `picture` replaces the host's texture for the frame
    bool restarted = false;  // its targets were made again (new size)
    bool warm = false;       // the history holds real past frames
    const gpu::RenderTarget* picture = nullptr;   // newest, just written
    const gpu::RenderTarget* previous = nullptr;  // the frame before
};

class Stabilisation : public Stage {
public:
    explicit Stabilisation(const gpu::ScreenQuad& quad) : quad_(quad) {}

    std::vector<StageProgram> InitPrograms() override;
    void Release() override;

    // Runs when `wanted` (a person with "Edge_Smooth" on, or a reveal that
    // needs the previous picture). The stabilised picture covers the whole
    // host texture, capped at `renderSize` when the render is scaled down.
    StabilisedInput StabiliseInput(bool wanted, const gpu::TextureRecord& input,
                                   const float maxUV[2], const int renderSize[2], bool scaledDown,
                                   float amin);
    const gpu::RenderTarget& StabilisedPicture() const { return input_.Newest(); }

private:
    const gpu::ScreenQuad& quad_;
    gpu::ShaderProgram inputProgram_;
    gpu::PingPong input_;
    bool active_ = false;  // the input stabilisation ran on the previous frame
};

}  // namespace fx
