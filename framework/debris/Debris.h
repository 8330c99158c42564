// Debris: 96 pieces per instance cut out of the effect's own picture where
// the body moves, flying, bouncing and fading on the GPU. The whole state
// lives in four 96 x 1 float textures (one texel per piece, a ping-pong
// pair each) that one program advances once per frame, one pass per
// texture; an atlas keeps the square of picture each piece was cut from;
// the composite draws the final picture into the host's framebuffer.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "framework/FrameValues.h"
#include "framework/Stage.h"
#include "framework/debris/DebrisMaterials.h"
#include "gpu/HostState.h"
#include "gpu/PingPong.h"
#include "gpu/RenderTargetPool.h"
#include "gpu/ScreenQuad.h"
#include "gpu/ShaderProgram.h"

namespace fx {

class Debris : public Stage {
public:
    static constexpr int kPieces = 96;
    static constexpr int kStages = 4;
    static constexpr int kAtlasWidth = 384;   // 12 tiles of 32
    static constexpr int kAtlasHeight = 256;  // 8 tiles of 32
    // Screen tiles of the composite's piece lists, in pixels.
    static constexpr int kTileSize = 16;
    // The composite is one program per piece shape.
    static constexpr int kShapes = 9;
    // State, atlas, piece bounds, tile lists, the composite where no piece
    // is listed, then the composite of each shape.
    static constexpr int kPrograms = 5 + kShapes;


    // The material row "Material" selects, or -1 for "None".
    static int MaterialRow(float materialOption, int autoMaterial);
    // Whether the frame takes the debris route at all.
    static bool Wanted(float materialOption, float amount) {
        return MaterialRow(materialOption, 0) >= 0 && amount > 0.001f;
    }

    // The texts of the debris programs in kPrograms order, named for logs
    // and for the validator, composed from the debris's GLSL files.
    using ProgramSource = gpu::ProgramText;
    static std::vector<ProgramSource> ProgramSources();

    // `sources` in the order of ProgramSources(); other texts only to see
    // how the debris falls back when one does not compile.
    explicit Debris(const gpu::ScreenQuad& quad,
                    std::vector<ProgramSource> sources = ProgramSources())
        : quad_(quad), sources_(std::move(sources)) {}

    // Readies a debris frame at the render size: the programs (compiled on
    // first need; a failure is not retried until Release), the state and
    // atlas targets (made and cleared together on first need; positions are
    // in uv, so a new size keeps them) and the pooled output target. Returns
    // that target cleared for the main pass, or null when the
    // frame must render without debris.
    const gpu::RenderTarget* Setup(int width, int height);
    // After the main pass drew into the output target: advances the pieces,
    // captures the newborn ones' pictures and draws the final picture into
    // the host's framebuffer over its viewport. Reads "Debris" (the amount),
    // "Material" ("Auto" is the effect's `autoMaterial` row), "Inertia"
    // (scales the velocities given at birth), "Collide" (scales the
    // material's collisions) and "Ground" (a floor above 0.5), and the
    // frame's analysis: its interval, the mask, motion and physics fields.
    void Run(const FrameAnalysis& frame, const FrameSettings& settings, int autoMaterial,
             gpu::HostStateGuard& host);
    // The programs Setup makes when first needed.
    std::vector<StageProgram> FirstNeedPrograms() override;
    // Frees the programs and every target; the next Setup starts empty.
    void Release() override;

    // Read-only views, for diagnostics and tests.
    const gpu::RenderTarget& State(int stage) const { return state_[stage].Newest(); }
    const gpu::RenderTarget& Atlas() const { return atlas_.Newest(); }
    const gpu::RenderTarget& Tiles() const { return tiles_; }
    const gpu::PoolSlot& Output() const { return output_; }
    bool ProgramsFailed() const { return programsFailed_; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    float Time() const { return time_; }
    int64_t FrameCount() const { return frames_; }
    // The composite visits only each screen tile's list of pieces; off, it
    // visits all 96 everywhere. The picture is the same either way.
    void SetTileLists(bool on) { tileLists_ = on; }

private:
    bool CompilePrograms();
    gpu::ShaderProgram& Program(int i);
    void ReleasePrograms();
    bool MakeStateTargets();
    void SetMaterial(gpu::ShaderProgram& program, const DebrisMaterial& m, float collide);
    void StepState(const FrameAnalysis& frame, const FrameSettings& settings,
                   const DebrisMaterial& m, float seed, float aspect);
    void CaptureAtlas(float aspect);
    bool BuildTileLists(gpu::HostStateGuard& host, const DebrisMaterial& m, float dt,
                        float aspect);
    void Composite(gpu::HostStateGuard& host, const DebrisMaterial& m, float dt,
                   float aspect, bool withTiles);

    const gpu::ScreenQuad& quad_;
    std::vector<ProgramSource> sources_;
    gpu::ShaderProgram stateProgram_;
    gpu::ShaderProgram atlasProgram_;
    gpu::ShaderProgram boundsProgram_;
    gpu::ShaderProgram tileProgram_;
    gpu::ShaderProgram pictureProgram_;
    gpu::ShaderProgram renderPrograms_[kShapes];
    bool programsFailed_ = false;

    // The four stages advance together: their newest copies are one state.
    gpu::PingPong state_[kStages];
    gpu::PingPong atlas_;
    gpu::RenderTarget bounds_;  // kPieces x 2: what the tile pass reads of each piece
    gpu::RenderTarget tiles_;
    GLuint tileQuads_ = 0;  // the vertex array the composite's tile quads are drawn with
    gpu::PoolSlot output_;
    bool tileLists_ = true;

    int width_ = 0;   // render size of the last Setup
    int height_ = 0;
    float time_ = 0.0f;  // seconds of debris running time, wrapped at 4096
    int64_t frames_ = 0; // frames in which the debris ran
};

}  // namespace fx
