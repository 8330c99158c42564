/*
 * Drives a particle effect whose state stays in GPU textures. Setup readies the programs and
 * targets and hands out a cleared picture for the main pass to draw into; Run then consumes that
 * picture. Inside Run, one pass per state texture writes the next piece state, the atlas pass
 * reads that state, both are swapped, optional per-tile piece lists are built from the result, and
 * a last draw goes to the host's framebuffer. Setup has to succeed earlier in the same frame,
 * since Run relies on its programs, sizes and output target.
 */
#include "framework/debris/Debris.h"

#include <algorithm>
#include <cmath>

#include "framework/Pass.h"
#include "framework/shaders/ShaderTexts.h"
#include "gpu/CreationErrors.h"

namespace fx {

namespace {

// Texture units of the state program.
enum StateUnit : int {
    kStatePicture = 0,
    kStateS0 = 1,
    kStateS1 = 2,
    kStateS2 = 3,
    kStatePhys = 4,
    kStateField = 5,
    kStateMotion = 6,
    kStateS3 = 7,
};
// Indexed by stage and not contiguous: stage 3 is on unit 7 because units 4 to 6 hold the physics,
// mask and motion fields.
const int kStateUnits[Debris::kStages] = {kStateS0, kStateS1, kStateS2, kStateS3};
const char* const kStageSamplers[Debris::kStages] = {"s0Tex", "s1Tex", "s2Tex", "s3Tex"};

// The render and bounds programs read the state on units 2..5, the render
// and tile programs the tile lists or the bounds on unit 6.
constexpr int kCompositeStateUnit = 2;
// The first unit after the four state units (2 + 0 to 2 + 3); a fifth stage would land on it.
constexpr int kCompositeTilesUnit = 6;

// Between 2048 and 4096 a float still steps by about 0.00024, so a frame's interval is not lost
// when it is added to the running time.
constexpr float kTimeWrap = 4096.0f;

// Ordered by mShape, because ProgramSources pairs entry n with the text built for shape n.
const char* const kRenderNames[Debris::kShapes] = {
    "debris_render_fragment", "debris_render_shard", "debris_render_leaf",
    "debris_render_drop",     "debris_render_gas",   "debris_render_glint",
    "debris_render_spark",    "debris_render_grain", "debris_render_block",
};

std::string StateSource() { return std::string(kDebrisCommon) + kDebrisStateFrag; }
std::string AtlasSource() { return std::string(kDebrisCommon) + kDebrisAtlasFrag; }
// A macro reaches just the text that follows it, so the shape number and the extra defines have to
// come ahead of the reach and render texts.
std::string RenderSource(int shape, const char* defines = "") {
    return std::string(kDebrisCommon) + "#define DEBRIS_SHAPE " + std::to_string(shape) + "\n" +
           defines + kDebrisReach + kDebrisRenderFrag;
}
// The composite's pixels where no piece is listed; any shape will do.
std::string PictureSource() { return RenderSource(0, "#define DEBRIS_PICTURE\n"); }
std::string BoundsSource() { return std::string(kDebrisCommon) + kDebrisReach + kDebrisBoundsFrag; }
std::string TilesSource() { return std::string(kDebrisCommon) + kDebrisReach + kDebrisTilesFrag; }

}  // namespace

// Option 0.4 rounds to 0 and gives -1, 1 gives the effect's own row, 2 gives row 0 and 11 gives
// row 9, the last of the ten. Wanted can pass 0 for the automatic row because it looks at nothing
// but the sign of the result.
int Debris::MaterialRow(float materialOption, int autoMaterial) {
    // Halves round away from zero; anything below "Auto" is "None".
    const long option = std::lround(materialOption);
    if (!(option >= 1)) return -1;
    const long row = option == 1 ? autoMaterial : option - 2;
    // An option of 12 or more, or an automatic row outside the table, is pulled to the nearest
    // row, so a result that is not negative can index kDebrisMaterials directly.
    return static_cast<int>(std::clamp<long>(row, 0, kDebrisMaterialCount - 1));
}

std::vector<Debris::ProgramSource> Debris::ProgramSources() {
    // The position in this list is the index Program(i) takes: 0 to 4 here, then shape n at 5 + n,
    // so shape 8 is entry 13. Reordering one without the other would compile texts into the wrong
    // programs.
    std::vector<ProgramSource> sources = {{"debris_state", kFullscreenVert, StateSource()},
                                          {"debris_atlas", kFullscreenVert, AtlasSource()},
                                          {"debris_bounds", kFullscreenVert, BoundsSource()},
                                          {"debris_tiles", kFullscreenVert, TilesSource()},
                                          {"debris_picture", kFullscreenVert, PictureSource()}};
    for (int shape = 0; shape < kShapes; ++shape)
        sources.push_back({kRenderNames[shape], kDebrisTilesVert, RenderSource(shape)});
    return sources;
}

bool Debris::CompilePrograms() {
    // The constructor accepts a list of any length, so the count is checked before the loop
    // indexes kPrograms entries.
    bool ok = sources_.size() == kPrograms;
    for (int i = 0; ok && i < kPrograms; ++i) ok = Program(i).Compile(sources_[i]);
    // The loop stops at the first failure; the programs compiled before it are given back too, so
    // no partial set stays behind.
    if (!ok) ReleasePrograms();
    return ok;
}

// The list points at this object's own programs, so it is of use while the object lives. A source
// list of the wrong length yields an empty one, matching the refusal in CompilePrograms.
std::vector<StageProgram> Debris::FirstNeedPrograms() {
    std::vector<StageProgram> programs;
    if (sources_.size() != kPrograms) return programs;
    for (int i = 0; i < kPrograms; ++i) programs.push_back({&Program(i), sources_[i]});
    return programs;
}

// Precondition: 0 <= i < kPrograms. Indices past 4 go to the shape programs, 13 being the last.
gpu::ShaderProgram& Debris::Program(int i) {
    if (i == 0) return stateProgram_;
    if (i == 1) return atlasProgram_;
    if (i == 2) return boundsProgram_;
    if (i == 3) return tileProgram_;
    if (i == 4) return pictureProgram_;
    return renderPrograms_[i - 5];
}

void Debris::ReleasePrograms() {
    for (int i = 0; i < kPrograms; ++i) Program(i).Release();
}

bool Debris::MakeStateTargets() {
    // The && chain stops creating at the first failure, here and in the loop below. bounds_ is not
    // cleared with the others because BuildTileLists redraws it before the tile pass reads it.
    bool made = atlas_.Create(kAtlasWidth, kAtlasHeight, GL_RGBA8) &&
                bounds_.Create(kPieces, 2, GL_RGBA32F);
    for (gpu::PingPong& stage : state_)
        made = made && stage.Create(kPieces, 1, GL_RGBA32F);
    if (!made) {
        // All eleven exist together or not at all, so the next frame starts clean.
        for (gpu::PingPong& stage : state_) stage.Release();
        atlas_.Release();
        bounds_.Release();
        return false;
    }
    // All pieces dead, lifetime scales 0 (read as 1), empty tiles.
    for (gpu::PingPong& stage : state_) stage.Clear();
    atlas_.Clear();
    return true;
}

// The size is stored only after programs, vertex array, output and state are all there, so a call
// that returns null leaves the previous width_ and height_ in place.
const gpu::RenderTarget* Debris::Setup(int width, int height) {
    if (width <= 0 || height <= 0) return nullptr;
    bool ready = true;
    for (int i = 0; i < kPrograms; ++i) ready = ready && Program(i).Ready();
    if (!ready) {
        // Without this flag, texts that do not compile would be tried again on every frame.
        if (programsFailed_) return nullptr;
        if (!CompilePrograms()) {
            programsFailed_ = true;
            return nullptr;
        }
    }
    // The composite's vertex array is made with the targets: without it the
    // frame goes as without debris, and the next one tries again.
    if (!tileQuads_) {
        const gpu::CreationErrors errors;
        glGenVertexArrays(1, &tileQuads_);
        if (!tileQuads_) return nullptr;
    }
    if (!gpu::AcquirePooledTarget(output_, width, height)) return nullptr;
    // The first pair stands for the whole group, since MakeStateTargets leaves all of it or
    // nothing.
    if (!state_[0].Newest().Exists() && !MakeStateTargets()) return nullptr;
    width_ = width;
    height_ = height;
    // Instances share the target: each clears and consumes it within its frame.
    const gpu::RenderTarget* target = output_.Target();
    target->Clear();
    return target;
}

// The program has to be current already, because the setters act on the current one. The factor
// scales mCollide alone: the state pass sends the user's setting, the other passes send 1 and so
// the table's value.
void Debris::SetMaterial(gpu::ShaderProgram& program, const DebrisMaterial& m, float collide) {
    const struct {
        const char* name;
        float value;
    } fields[] = {
        {"mG", m.mG},           {"mTau", m.mTau},         {"mInherit", m.mInherit},
        {"mPop", m.mPop},       {"mSpin", m.mSpin},       {"mFlutA", m.mFlutA},
        {"mFlutW", m.mFlutW},   {"mStretch", m.mStretch}, {"mExpand", m.mExpand},
        {"mTwinkle", m.mTwinkle}, {"mAdditive", m.mAdditive}, {"mLife", m.mLife},
        {"mSizeMin", m.mSizeMin}, {"mSizeMax", m.mSizeMax}, {"mSpawn", m.mSpawn},
        {"mDrip", m.mDrip},     {"mQuant", m.mQuant},     {"mTurb", m.mTurb},
        {"mSizeBy", m.mSizeBy}, {"mRest", m.mRest},       {"mFric", m.mFric},
        {"mCollide", collide * m.mCollide},
    };
    // A program ignores the names it does not use.
    for (const auto& field : fields) program.SetFloat(field.name, field.value);
    program.SetInt("mShape", m.mShape);
}

void Debris::Run(const FrameAnalysis& frame, const FrameSettings& settings, int autoMaterial,
                 gpu::HostStateGuard& host) {
    const int row = MaterialRow(settings.material, autoMaterial);
    if (row < 0 || !output_.Target() || !state_[0].Newest().Exists()) return;
    const DebrisMaterial& material = kDebrisMaterials[row];
    // Existing state means a Setup went on to store a positive size, so the height is not zero
    // here.
    const float aspect = static_cast<float>(width_) / static_cast<float>(height_);
    time_ = std::fmod(time_ + frame.fieldDt, kTimeWrap);
    ++frames_;
    // The modulo keeps the seed between 1 and about 6164, where a float still has a usable
    // fraction however long the debris runs: frame 1 gives 1.618, and the sequence repeats after
    // 9973 frames.
    const float seed = static_cast<float>(frames_ % 9973) * 0.61803f + 1.0f;

    StepState(frame, settings, material, seed, aspect);
    CaptureAtlas(aspect);
    // The swap waits until here because CaptureAtlas reads the fresh state through Next().
    // Everything after it reads Newest(), which is then this frame's state and atlas.
    for (gpu::PingPong& stage : state_) stage.Advance();
    atlas_.Advance();

    const bool withTiles = tileLists_ && BuildTileLists(host, material, frame.fieldDt, aspect);
    Composite(host, material, frame.fieldDt, aspect, withTiles);
}

void Debris::StepState(const FrameAnalysis& frame, const FrameSettings& settings,
                       const DebrisMaterial& m, float seed, float aspect) {
    gpu::ShaderProgram& p = stateProgram_;
    p.Use();
    gpu::BindTextureUnit(kStatePicture, output_.Target()->Texture());
    p.SetInt("fxTex", kStatePicture);
    for (int s = 0; s < kStages; ++s) {
        gpu::BindTextureUnit(kStateUnits[s], state_[s].Newest().Texture());
        p.SetInt(kStageSamplers[s], kStateUnits[s]);
    }
    gpu::BindTextureUnit(kStatePhys, frame.physField);
    p.SetInt("physTex", kStatePhys);
    gpu::BindTextureUnit(kStateField, frame.maskField);
    p.SetInt("fieldTex", kStateField);
    // Without a motion field the mask stands in, so the sampler still has a texture, and useMotion
    // = 0 tells the program about it.
    gpu::BindTextureUnit(kStateMotion, frame.motionField ? frame.motionField : frame.maskField);
    p.SetInt("motionTex", kStateMotion);
    p.SetFloat("useMotion", frame.motionField ? 1.0f : 0.0f);
    p.SetFloat("dt", frame.fieldDt);
    p.SetFloat("amount", settings.debris);
    p.SetFloat("inertia", settings.inertia);
    p.SetFloat("seed", seed);
    p.SetFloat("aspect", aspect);
    // Sent apart from SetMaterial, since the floor is a user setting and not a field of the
    // material table.
    p.SetFloat("mFloor", settings.ground);
    SetMaterial(p, m, settings.collide);
    // Every pass reads the current copies and writes its own stage's next one.
    for (int s = 0; s < kStages; ++s) {
        p.SetFloat("stage", static_cast<float>(s));
        // Newest() is sampled while Next() is drawn, so no pass reads the texture it writes, which
        // GL leaves undefined, and stage 3 starts from the same old state as stage 0.
        DrawInto(quad_, state_[s].Next());
    }
}

// Redraws the whole atlas into its next copy, which is why the previous copy is an input: squares
// that are kept have to be carried over from it.
void Debris::CaptureAtlas(float aspect) {
    gpu::ShaderProgram& p = atlasProgram_;
    p.Use();
    gpu::BindTextureUnit(0, output_.Target()->Texture());
    p.SetInt("fxTex", 0);
    gpu::BindTextureUnit(1, atlas_.Newest().Texture());
    p.SetInt("prevAtlas", 1);
    gpu::BindTextureUnit(2, state_[0].Next().Texture());
    p.SetInt("s0Tex", 2);
    gpu::BindTextureUnit(3, state_[2].Next().Texture());
    p.SetInt("s2Tex", 3);
    p.SetFloat("aspect", aspect);
    DrawInto(quad_, atlas_.Next());
}

// Has to run after the swap in Run, because the lists are built from Newest() and the composite
// draws that same state. Their size follows the host's viewport, not the render size.
bool Debris::BuildTileLists(gpu::HostStateGuard& host, const DebrisMaterial& m, float dt,
                            float aspect) {
    const int viewWidth = host.Viewport()[2];
    const int viewHeight = host.Viewport()[3];
    // Two texels per tile: the pieces that reach it, those that shade its floor.
    const int columns = 2 * ((viewWidth + kTileSize - 1) / kTileSize);
    // Rounding up covers a partial last tile: a 1920 x 1080 viewport gives 120 tiles across, so
    // 240 columns, and 1080 / 16 = 67.5 gives 68 rows.
    const int rows = (viewHeight + kTileSize - 1) / kTileSize;
    if (tiles_.Width() != columns || tiles_.Height() != rows) {
        // Create refuses a target that already exists, so the old one goes first.
        tiles_.Release();
        // Without the lists the composite visits every piece: same picture.
        if (!tiles_.Create(columns, rows, GL_RGBA32F)) return false;
    }
    // Each piece's bounds once, then every tile against them.
    gpu::ShaderProgram& b = boundsProgram_;
    b.Use();
    for (int s = 0; s < kStages; ++s) {
        gpu::BindTextureUnit(kCompositeStateUnit + s, state_[s].Newest().Texture());
        b.SetInt(kStageSamplers[s], kCompositeStateUnit + s);
    }
    b.SetFloat("aspect", aspect);
    b.SetFloat("lastDt", dt);
    SetMaterial(b, m, 1.0f);
    DrawInto(quad_, bounds_);

    gpu::ShaderProgram& p = tileProgram_;
    p.Use();
    // Unit 6 carries the bounds for this pass alone; Composite rebinds it to the lists.
    gpu::BindTextureUnit(kCompositeTilesUnit, bounds_.Texture());
    p.SetInt("boundsTex", kCompositeTilesUnit);
    p.SetVec2("viewSize", static_cast<float>(viewWidth), static_cast<float>(viewHeight));
    p.SetFloat("tileSize", static_cast<float>(kTileSize));
    p.SetFloat("aspect", aspect);
    p.SetFloat("lastDt", dt);
    SetMaterial(p, m, 1.0f);
    DrawInto(quad_, tiles_);
    return true;
}

void Debris::Composite(gpu::HostStateGuard& host, const DebrisMaterial& m, float dt,
                       float aspect, bool withTiles) {
    host.BindHostFramebuffer();
    gpu::BindTextureUnit(0, output_.Target()->Texture());
    const float viewWidth = static_cast<float>(host.Viewport()[2]);
    const float viewHeight = static_cast<float>(host.Viewport()[3]);
    if (withTiles) {
        // The picture everywhere; the tiles where something is listed go over it.
        pictureProgram_.Use();
        pictureProgram_.SetInt("fxTex", 0);
        quad_.Draw();
    }
    // Shape numbers outside the table draw as pixel blocks.
    const int shape = m.mShape >= 0 && m.mShape < kShapes ? m.mShape : kShapes - 1;
    gpu::ShaderProgram& p = renderPrograms_[shape];
    p.Use();
    p.SetInt("fxTex", 0);
    gpu::BindTextureUnit(1, atlas_.Newest().Texture());
    p.SetInt("atlasTex", 1);
    for (int s = 0; s < kStages; ++s) {
        gpu::BindTextureUnit(kCompositeStateUnit + s, state_[s].Newest().Texture());
        p.SetInt(kStageSamplers[s], kCompositeStateUnit + s);
    }
    // Without lists this unit would still hold the motion input from StepState, so it is unbound.
    gpu::BindTextureUnit(kCompositeTilesUnit, withTiles ? tiles_.Texture() : 0);
    p.SetInt("tileTex", kCompositeTilesUnit);
    p.SetFloat("useTiles", withTiles ? 1.0f : 0.0f);
    p.SetVec2("viewSize", viewWidth, viewHeight);
    p.SetFloat("tileSize", static_cast<float>(kTileSize));
    p.SetFloat("lastDt", dt);
    p.SetFloat("aspect", aspect);
    p.SetFloat("ptime", time_);
    SetMaterial(p, m, 1.0f);
    // The quads carry no vertex data: their corners come from the vertex index.
    gpu::BindVertexArray(tileQuads_);
    // Two texels belong to one tile, hence the halving: 240 x 68 texels give 120 x 68 = 8160
    // quads. Without lists a single quad is drawn.
    const int tiles = withTiles ? tiles_.Width() / 2 * tiles_.Height() : 1;
    glDrawArraysInstanced(GL_TRIANGLE_STRIP, 0, 4, tiles);
}

// Clearing programsFailed_ lets the next Setup compile again. time_ and frames_ are left as they
// are, so the seeds do not start over.
void Debris::Release() {
    ReleasePrograms();
    programsFailed_ = false;
    for (gpu::PingPong& stage : state_) stage.Release();
    atlas_.Release();
    bounds_.Release();
    tiles_.Release();
    if (tileQuads_) glDeleteVertexArrays(1, &tileQuads_);
    // Setup makes a new vertex array only when this is zero.
    tileQuads_ = 0;
    gpu::ReleasePooledTarget(output_);
    width_ = height_ = 0;
}

}  // namespace fx
