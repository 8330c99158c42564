// The debris composite against its frozen plain form, for every material,
// and the atlas squares newborn pieces are cut into.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "DebrisTestSupport.h"
#include "framework/shaders/ShaderTexts.h"
#include "gpu/HostState.h"
#include "harness/HostFramebuffer.h"

namespace {

using namespace debristest;

std::string ReadText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The composite as it stood before it was made faster: every pixel visits
// every piece. It sits beside the physics step's plain form; the shape is
// fixed by a definition after the version line, as in the plug-in.
std::string PlainCompositeSource(int shape) {
    std::string path = PHYS_REFERENCE_SHADER;
    path = path.substr(0, path.rfind('/') + 1) + "debris_composite.frag.glsl";
    std::string text = ReadText(path);
    EXPECT_FALSE(text.empty()) << path;
    return text.insert(text.find('\n') + 1, "#define DEBRIS_SHAPE " + std::to_string(shape) + "\n");
}

// Big pieces of every kind over the frame, each overlapping its
// neighbours: newborn, young and old (the end blur), in front of and
// behind the body, tilted past edge-on, spinning, still and fast, some by
// the floor.
State Showcase(int seed) {
    State state(Debris::kPieces);
    for (int k = 0; k < 30; ++k) {
        auto r = [&](float c) { return H21(float(k) + 0.1f * c, float(seed) + c); };
        Piece& p = state[(k * 37) % Debris::kPieces];  // layer order unlike screen order
        p.x = 0.08f + 0.84f * ((k % 6) + r(1)) / 6.0f;
        p.y = 0.05f + 0.9f * ((k / 6) + r(2)) / 5.0f;
        const bool still = k % 7 == 0;
        p.vx = still ? 0.0f : (r(3) - 0.5f) * 3.0f;
        p.vy = still ? 0.0f : (r(4) - 0.5f) * 3.0f;
        p.life = k % 5 == 0 ? 1.0f : 0.05f + 0.95f * r(5);
        p.angle = r(6) * 6.3f, p.spin = 1.0f;
        p.size = 0.04f + 0.06f * r(7), p.phase = r(8) * 97.0f, p.scale = 1.0f;
        p.z = -0.9f + 2.2f * r(9), p.tilt = r(10) * 6.3f;
    }
    return state;
}

// Every atlas tile a different translucent square, as if cut from
// soft-keyed footage: a luma gradient, a hole, noise in colour and key.
std::vector<uint8_t> TranslucentAtlas() {
    std::vector<uint8_t> px(Debris::kAtlasWidth * Debris::kAtlasHeight * 4);
    for (int y = 0; y < Debris::kAtlasHeight; ++y)
        for (int x = 0; x < Debris::kAtlasWidth; ++x) {
            const float id = float((y / 32) * 12 + x / 32), lx = (x % 32) / 31.0f, ly = (y % 32) / 31.0f;
            const float noise = H21(float(x), float(y) + 0.5f) - 0.5f;
            const float hole = std::hypot(lx - 0.62f, ly - 0.35f) < 0.14f ? 0.0f : 1.0f;
            const float a = std::clamp(hole * (0.3f + 0.6f * lx + 0.1f * noise), 0.0f, 1.0f);
            const float rgb[3] = {0.25f + 0.6f * ly + 0.1f * noise, 0.8f - 0.5f * lx, 0.2f + 0.6f * H21(id, 1.0f)};
            uint8_t* p = &px[(y * Debris::kAtlasWidth + x) * 4];
            for (int c = 0; c < 3; ++c) p[c] = uint8_t(std::lround(std::clamp(rgb[c], 0.0f, 1.0f) * a * 255));
            p[3] = uint8_t(std::lround(a * 255));
        }
    return px;
}

class DebrisCompositeTest : public DebrisStageTest {
protected:
    // Pieces some tens of pixels across, so their shapes show.
    static constexpr int kBigW = 192;
    static constexpr int kBigH = 144;

    void SetUp() override {
        DebrisStageTest::SetUp();
        UseSize(kBigW, kBigH);
    }
    void TearDown() override {
        for (gpu::ShaderProgram& p : plain_) p.Release();
        DebrisStageTest::TearDown();
    }

    // The plain composite of the pieces, atlas and picture the last frame
    // of `debris` left, drawn as that frame's composite was.
    std::vector<uint8_t> Plain(const Debris& debris, int row) {
        const DebrisMaterial& m = kDebrisMaterials[row];
        gpu::ShaderProgram& p = plain_[m.mShape];
        if (!p.Ready()) {
            EXPECT_TRUE(p.Compile("plain_composite", kFullscreenVert, PlainCompositeSource(m.mShape)));
        }
        harness::HostFramebuffer out(w_, h_);
        out.Clear(0, 0, 0, 0);
        p.Use();
        gpu::BindTextureUnit(0, debris.Output().Target()->Texture());
        p.SetInt("fxTex", 0);
        gpu::BindTextureUnit(1, debris.Atlas().Texture());
        p.SetInt("atlasTex", 1);
        const char* const stages[] = {"s0Tex", "s1Tex", "s2Tex", "s3Tex"};
        for (int s = 0; s < Debris::kStages; ++s) {
            gpu::BindTextureUnit(2 + s, debris.State(s).Texture());
            p.SetInt(stages[s], 2 + s);
        }
        p.SetFloat("useTiles", 0.0f);
        p.SetFloat("lastDt", kDt);
        p.SetFloat("aspect", float(w_) / float(h_));
        p.SetFloat("ptime", debris.Time());
        const std::pair<const char*, float> look[] = {
            {"mLife", m.mLife},       {"mStretch", m.mStretch}, {"mExpand", m.mExpand},
            {"mTwinkle", m.mTwinkle}, {"mAdditive", m.mAdditive}, {"mQuant", m.mQuant},
            {"mFlutA", m.mFlutA},     {"mFlutW", m.mFlutW},
        };
        for (const auto& [name, value] : look) p.SetFloat(name, value);
        quad_.Draw();
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        return out.ReadRGBA8();
    }

    gpu::ShaderProgram plain_[Debris::kShapes];
};

TEST_F(DebrisCompositeTest, EveryMaterialDrawsThePictureOfThePlainComposite) {
    // The plug-in's composite (piece lists, early outs) against the frozen
    // plain one at the same state: big hand-made pieces over a translucent
    // atlas, pieces with every kind of value (some broken), and pieces born
    // from a moving body.
    enum class Source { kShowcase, kCrowd, kBorn };
    for (int row = 0; row < fx::kDebrisMaterialCount; ++row) {
        for (Source source : {Source::kShowcase, Source::kCrowd, Source::kBorn}) {
            Debris& debris = Make();
            const auto empty = Empty();
            const auto moving = Body(0.4f, 0.1f);
            const Fields& fields = source == Source::kBorn ? moving : empty;
            ASSERT_TRUE(Frame(debris, fields, BodyPicture(0.75f, 0, w_, h_), row));
            if (source == Source::kShowcase) {
                WriteState(debris, Showcase(row));
                const auto atlas = TranslucentAtlas();
                glBindTexture(GL_TEXTURE_2D, debris.Atlas().Texture());
                glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, Debris::kAtlasWidth, Debris::kAtlasHeight, GL_RGBA,
                                GL_UNSIGNED_BYTE, atlas.data());
                glBindTexture(GL_TEXTURE_2D, 0);
            } else if (source == Source::kCrowd) {
                WriteState(debris, Crowd(row));
            }
            const int frames = source == Source::kBorn ? 6 : 2;
            for (int frame = 1; frame < frames; ++frame) {
                const std::string label = std::string(kDebrisMaterials[row].name) +
                                          (source == Source::kShowcase ? ", hand-made pieces"
                                           : source == Source::kCrowd  ? ", a crowd"
                                                                       : ", born from a moving body") +
                                          ", frame " + std::to_string(frame);
                const auto picture = BodyPicture(0.75f, frame, w_, h_);
                ASSERT_TRUE(Frame(debris, fields, picture, row));
                const std::vector<uint8_t> got = host_->ReadRGBA8();
                const std::vector<uint8_t> want = Plain(debris, row);
                int worst = 0, drawn = 0;
                double sum = 0;
                size_t worstAt = 0;
                for (size_t i = 0; i < got.size(); ++i) {
                    const int d = std::abs(got[i] - want[i]);
                    if (d > worst) worst = d, worstAt = i / 4;
                    sum += d;
                    drawn += std::abs(want[i] - picture[i]) > 8;
                }
                EXPECT_LE(worst, 1) << label << ": at " << worstAt % w_ << "," << worstAt / w_;
                EXPECT_LE(sum / got.size(), 0.02) << label;
                if (source != Source::kBorn || frame == frames - 1) {
                    EXPECT_GT(drawn, 50) << label << ": pieces drawn";
                }
            }
            debris.Release();
            debris_.pop_back();
        }
    }
}

TEST_F(DebrisCompositeTest, TheAtlasHoldsEachNewbornPiecesSquareAndKeepsTheRest) {
    // Every material, so every shape's range of sizes: a newborn piece's
    // tile is the square of side 2 size frame heights around its point of
    // birth in its birth frame's picture; every other tile keeps what it had.
    const float aspect = float(kBigW) / float(kBigH);
    // The picture bilinearly at uv, edges clamped, as the capture reads it.
    auto sample = [&](const std::vector<uint8_t>& img, float u, float v, int c) {
        const float fx = u * kBigW - 0.5f, fy = v * kBigH - 0.5f;
        const int x0 = int(std::floor(fx)), y0 = int(std::floor(fy));
        const float tx = fx - x0, ty = fy - y0;
        auto at = [&](int x, int y) {
            x = std::clamp(x, 0, kBigW - 1), y = std::clamp(y, 0, kBigH - 1);
            return float(img[(y * kBigW + x) * 4 + c]);
        };
        return (at(x0, y0) * (1 - tx) + at(x0 + 1, y0) * tx) * (1 - ty) +
               (at(x0, y0 + 1) * (1 - tx) + at(x0 + 1, y0 + 1) * tx) * ty;
    };
    for (int row = 0; row < fx::kDebrisMaterialCount; ++row) {
        const char* label = kDebrisMaterials[row].name;
        Debris& debris = Make();
        const Fields everywhere = EdgeEverywhere();
        std::vector<uint8_t> before(Debris::kAtlasWidth * Debris::kAtlasHeight * 4, 0);
        int newborn = 0, keptLiving = 0;
        float worst = 0;
        for (int frame = 0; frame < 4; ++frame) {
            // Fresh noise every frame: a tile cut again shows it.
            const auto picture = Picture(
                [](float u, float v) { return 0.7f + 0.3f * std::sin(9.0f * u) * std::cos(7.0f * v); }, frame,
                kBigW, kBigH);
            ASSERT_TRUE(Frame(debris, everywhere, picture, row, 0.3f));
            const State state = ReadState(debris);
            const std::vector<uint8_t> atlas = ReadAtlas(debris);
            for (int i = 0; i < Debris::kPieces; ++i) {
                const bool born = state[i].spawned == 1.0f;
                newborn += born;
                keptLiving += !born && state[i].life > 0;
                for (int ty = 0; ty < 32; ++ty)
                    for (int tx = 0; tx < 32; ++tx) {
                        const size_t at = (size_t((i / 12) * 32 + ty) * Debris::kAtlasWidth + (i % 12) * 32 + tx) * 4;
                        const float lx = (tx + 0.5f) / 16.0f - 1.0f, ly = (ty + 0.5f) / 16.0f - 1.0f;
                        const float u = state[i].x + lx * state[i].size / aspect, v = state[i].y + ly * state[i].size;
                        for (int c = 0; c < 4; ++c) {
                            if (born) {
                                worst = std::max(worst, std::fabs(atlas[at + c] - sample(picture, u, v, c)));
                            } else {
                                ASSERT_EQ(atlas[at + c], before[at + c])
                                    << label << ", frame " << frame << ": piece " << i << ", not newborn, tile "
                                    << tx << "," << ty << " changed";
                            }
                        }
                    }
            }
            before = atlas;
        }
        EXPECT_LE(worst, 2.0f) << label << ": a newborn tile against the square it was cut from";
        EXPECT_GT(newborn, 0) << label;
        EXPECT_GT(keptLiving, 0) << label << ": some tiles kept while their pieces flew";
        debris.Release();
        debris_.pop_back();
    }
}

}  // namespace
