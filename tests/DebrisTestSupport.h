// What the debris tests share: the pieces' state as the stage keeps it, the
// debris hash as the shaders compute it, and the fixture that drives the
// debris stage directly with fields and pictures the test makes.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "framework/debris/Debris.h"
#include "harness/HostFramebuffer.h"
#include "harness/Texture.h"

namespace debristest {

using fx::Debris;
using fx::DebrisMaterial;
using fx::kDebrisMaterials;

// Rows of the material table.
enum Row { kFragment, kSolid, kLeaf, kWater, kViscous, kGasFire, kLight, kSparks, kSand, kDigital };

// The four state texels of one piece.
struct Piece {
    float x = 0, y = 0, vx = 0, vy = 0;              // stage 0
    float life = 0, gravity = 0, angle = 0, spin = 0; // stage 1
    float size = 0, phase = 0, spawned = 0, scale = 0; // stage 2
    float z = 0, vz = 0, tilt = 0, tiltSpeed = 0;    // stage 3

    float* Stage(int s) { return &x + 4 * s; }
    const float* Stage(int s) const { return &x + 4 * s; }
};
using State = std::vector<Piece>;

State ReadState(const Debris& debris);
// Replaces the current state, as if the last frame had left it.
void WriteState(const Debris& debris, const State& state);
int Living(const State& state);
std::vector<uint8_t> ReadAtlas(const Debris& debris);

// The debris hash in float32, as the shaders compute it.
float H21(float a, float b);
float Smooth(float e0, float e1, float v);

// Pieces all over the frame with every kind of value, some of them broken.
State Crowd(int seed);

// The analysis fields a debris frame reads.
struct Fields {
    harness::Texture mask, motion, phys;
};

class DebrisStageTest : public testing::Test {
protected:
    static constexpr int kW = 64;
    static constexpr int kH = 48;
    static constexpr float kAspect = float(kW) / float(kH);
    static constexpr float kDt = 1.0f / 30.0f;

    void SetUp() override;
    void TearDown() override;

    // The frame's size; the aspect stays kAspect's.
    void UseSize(int w, int h);

    Debris& Make(std::vector<Debris::ProgramSource> sources = Debris::ProgramSources());

    // No body anywhere: nothing to collide with and nowhere to be born.
    static Fields Empty();
    // A round body at the centre, radius 0.25 frame heights: crisp mask
    // inside, a wide mask that is 0.5 on the outline and rises inwards,
    // body velocity `v` everywhere, motion everywhere.
    static Fields Body(float vx, float vy);
    // A body filling the frame whose outline is everywhere: every candidate
    // point is on an edge, in motion, over picture.
    static Fields EdgeEverywhere();

    // A picture with a luma texture and per-pixel noise: `alpha(u, v)` gives
    // the key; colour is straight then premultiplied.
    static std::vector<uint8_t> Picture(const std::function<float(float, float)>& alpha, int seed = 1,
                                        int w = kW, int h = kH);
    static std::vector<uint8_t> BodyPicture(float alphaInside, int seed = 1, int w = kW, int h = kH);

    // One debris frame: `picture` stands for the main pass's output.
    bool Frame(Debris& debris, const Fields& fields, const std::vector<uint8_t>& picture, int row,
               float amount = 1.0f, float ground = 1.0f, float collide = 1.0f, float inertia = 1.0f);

    gpu::ScreenQuad quad_;
    std::unique_ptr<harness::HostFramebuffer> host_;
    std::vector<std::unique_ptr<Debris>> debris_;
    GLuint readFbo_ = 0;
    int w_ = kW, h_ = kH;
};

}  // namespace debristest
