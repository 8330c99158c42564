// The debris stage driven directly with fields the test makes: the state
// update against a CPU reference of one step, births over materials and
// bodies, the atlas squares, the composite's layers and clamp, the
// per-tile piece lists against the plain loop, and failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "DebrisTestSupport.h"
#include "gpu/HostState.h"
#include "gpu/Limits.h"

namespace {

using namespace debristest;

// The hash seed of a step, computed from the frame count after that step. Frame 1 gives 1.61803.
// The modulo starts the series over at frame 9973, which keeps the seed below 6165 so that a float
// still resolves its fraction.
float SeedOfFrame(int64_t frame) { return static_cast<float>(frame % 9973) * 0.61803f + 1.0f; }

// What one frame's step does to a living piece away from any body (the mask
// is empty where these pieces fly), written out anew rather than shared with the shader.
Piece StepAwayFromBodies(Piece p, int index, const DebrisMaterial& m, float dt, float aspect,
                         float seed, float ground, float collide) {
    // A material whose mCollide is 0 ignores floor and walls whatever the collide argument is, and
    // the other way round.
    const double mCollide = collide * m.mCollide;
    // The piece's own lifetime scale. Values up to 0.1 count as unset and become 1, which also
    // keeps the division by mLife * L below away from zero.
    const double L = p.scale > 0.1f ? p.scale : 1.0;
    const double sizeMid = (m.mSizeMin + m.mSizeMax) / 2.0;
    // Drag time grows with size: a piece twice the material's middle size keeps its speed twice as
    // long. The clamp limits this to 0.35 to 2.8 times mTau, and the 1e-4 guards the division.
    const double tau = m.mTau * std::clamp(p.size / std::max(sizeMid, 1e-4), 0.35, 2.8);
    // The share of velocity left after dt. Velocity and position below use the exact solution for
    // linear drag rather than an Euler step, so a long dt cannot overshoot.
    const double k = std::exp(-dt / tau);
    // Terminal velocity: where gravity and drag balance. A negative gravity makes it point up.
    const double gy = -p.gravity * tau;
    const double wx = p.vx, wy = p.vy;
    double vx = wx * k, vy = gy + (wy - gy) * k;
    // The kick grows with the square root of dt, so its spread over a second does not depend on
    // the frame rate. x runs in frame widths and y in heights, hence the division by aspect on x
    // only. The swapped hash arguments and the offset of 5 make the two kicks independent.
    vx += (H21(float(index), seed) - 0.5) * m.mTurb / aspect * std::sqrt(dt) * 4.0;
    vy += (H21(seed, float(index) + 5.0f) - 0.5) * m.mTurb * std::sqrt(dt) * 4.0;
    // Position uses the velocity from before the step, so this step's turbulence moves the piece
    // only from the next step on.
    double x = p.x + wx * tau * (1 - k);
    double y = p.y + gy * dt + (wy - gy) * tau * (1 - k);
    double spin = p.spin, tilt = p.tilt, tiltSpeed = p.tiltSpeed;
    // Pieces that rise or barely fall never meet the floor.
    if (ground > 0.5 && mCollide > 0 && p.gravity > 0.05) {
        // The piece rests on its lower edge: size 0.02 gives a floor height of 0.04.
        const double fy = 0.03 + p.size * 0.5;
        if (y < fy) {
            y = fy;
            // Only a falling piece bounces. With mRest 0.45 a fall at 1.0 returns at 0.45; a
            // return below 0.06 is cut to 0, so that a piece settles instead of bouncing in ever
            // smaller hops.
            if (vy < 0) {
                vy = -vy * m.mRest;
                if (vy < 0.06) vy = 0;
                vx *= 1 - m.mFric * 0.7;
                spin *= 0.4;
                tiltSpeed *= 0.3;
            }
            // Sliding friction, applied on each step that ends on the floor, on top of the single
            // loss at the bounce.
            vx *= std::exp(-dt * 6 * m.mFric);
            // Pulls the tilt a quarter of the way to the nearest half turn, so a piece on the
            // floor comes to lie flat: 0.5 goes to 0.375.
            tilt += (std::floor(tilt / 3.14159 + 0.5) * 3.14159 - tilt) * 0.25;
        }
    }
    if (mCollide > 0) {
        // The check on the direction keeps a piece that is already on its way back from being
        // turned round again.
        if (x < 0 && vx < 0) x = 0, vx = -vx * m.mRest;
        if (x > 1 && vx > 0) x = 1, vx = -vx * m.mRest;
    }
    // The depth speed decays first and the next line uses the decayed value. Swapping the two
    // lines would shift z away from the shader's result.
    p.vz = static_cast<float>(p.vz * k);
    p.z = static_cast<float>(std::clamp(p.z + p.vz * double(dt), -1.1, 3.0));
    // The angle moves with the spin left after a floor hit but before this step's decay; the tilt
    // below works the same way.
    p.angle = static_cast<float>(p.angle + spin * dt);
    p.spin = static_cast<float>(spin * std::exp(-dt / 1.5));
    p.tilt = static_cast<float>(tilt + tiltSpeed * dt);
    p.tiltSpeed = static_cast<float>(tiltSpeed * std::exp(-dt / 2.0));
    // Life is a fraction of mLife * L seconds. With mLife 2.2 and a scale of 1.2, a full life
    // lasts 2.64 s.
    double life = p.life - dt / (m.mLife * L);
    // The margin lets a piece leave the picture entirely before it dies. It is wider at the top,
    // where pieces can still fall back in.
    if (x < -0.2 || x > 1.2 || y < -0.2 || y > 1.35) life = 0;
    p.x = float(x), p.y = float(y), p.vx = float(vx), p.vy = float(vy);
    p.life = float(std::max(life, 0.0));
    // The newborn mark holds for the birth frame only; the first step after it clears the mark.
    p.spawned = 0;
    p.scale = float(L);
    return p;
}

// A living piece in mid-air, at rest in depth.
Piece Flying(float x, float y, float vx, float vy, float size, float gravity) {
    // Spin, tilt and depth speed are nonzero so that their decay shows in the comparison too. A
    // life of 0.8 is far enough from 0 that one step does not end it by age.
    Piece p;
    p.x = x, p.y = y, p.vx = vx, p.vy = vy;
    p.life = 0.8f, p.gravity = gravity, p.angle = 0.3f, p.spin = 2.0f;
    p.size = size, p.phase = 12.0f, p.scale = 1.2f;
    p.z = 0.1f, p.vz = 0.4f, p.tilt = 0.5f, p.tiltSpeed = 1.0f;
    return p;
}

// Puts one piece into an otherwise empty state, runs one step on the GPU and compares all 16
// channels with StepAwayFromBodies.
TEST_F(DebrisStageTest, OneStepMatchesTheReferenceForHandMadePieces) {
    struct Case {
        const char* label;
        int row;
        Piece piece;
        // An extra check with plain numbers, for an error that the reference and the shader might
        // share. Left null where the comparison says enough.
        std::function<void(const Piece&)> also = nullptr;
        float ground = 1.0f, collide = 1.0f;
    };
    auto withScale = [](Piece p, float s) { p.scale = s; return p; };
    // Pieces for the border cases start just short of the border and move fast enough to cross it
    // in one step: from x = 0.003 at speed -2 the wall is about 0.0015 s away.
    const Case cases[] = {
        {"drag and gravity in mid-air", kSolid, Flying(0.5f, 0.6f, 0.3f, 0.5f, 0.021f, 4.9f)},
        {"a heavy piece: drag time capped at 2.8x", kLeaf, Flying(0.4f, 0.7f, -0.2f, 0.0f, 0.2f, 4.9f)},
        {"a light piece: drag time at least 0.35x", kLeaf, Flying(0.4f, 0.7f, 0.6f, 0.9f, 0.001f, 4.9f)},
        {"floor bounce with mRest", kSolid, Flying(0.5f, 0.045f, 0.2f, -1.0f, 0.02f, 4.9f),
         [](const Piece& p) { EXPECT_GT(p.vy, 0.45f); EXPECT_FLOAT_EQ(p.y, 0.04f); }},
        {"settles: a bounce below 0.06 stops", kLeaf, Flying(0.5f, 0.041f, 0.0f, 0.0f, 0.024f, 4.9f),
         [](const Piece& p) { EXPECT_EQ(p.vy, 0.0f); }},
        {"wall at x = 0 sends it back with mRest", kSolid, Flying(0.003f, 0.6f, -2.0f, 0.0f, 0.02f, 4.9f),
         [](const Piece& p) { EXPECT_EQ(p.x, 0.0f); EXPECT_GT(p.vx, 0.0f); }},
        {"wall at x = 1", kFragment, Flying(0.997f, 0.6f, 2.0f, 0.0f, 0.02f, 0.1f),
         [](const Piece& p) { EXPECT_EQ(p.x, 1.0f); EXPECT_LT(p.vx, 0.0f); }},
        {"Light passes the wall", kLight, Flying(0.003f, 0.6f, -2.0f, 0.0f, 0.01f, 0.05f),
         [](const Piece& p) { EXPECT_LT(p.x, 0.0f); }},
        {"Collide 0 passes the wall and the floor", kSolid, Flying(0.003f, 0.035f, -2.0f, -1.0f, 0.02f, 4.9f),
         [](const Piece& p) { EXPECT_LT(p.x, 0.0f); EXPECT_LT(p.y, 0.035f); }, 1.0f, 0.0f},
        {"Gas Fire rises and never meets the floor", kGasFire, Flying(0.5f, 0.02f, 0.0f, -0.5f, 0.03f, -0.9f),
         [](const Piece& p) { EXPECT_LT(p.y, 0.02f); }},
        {"Ground 0: it falls out and dies below -0.2", kSolid, Flying(0.5f, -0.19f, 0.0f, -1.0f, 0.02f, 4.9f),
         [](const Piece& p) { EXPECT_EQ(p.life, 0.0f); }, 0.0f},
        {"dies beyond x = 1.2", kLight, Flying(1.199f, 0.5f, 1.0f, 0.0f, 0.01f, 0.05f),
         [](const Piece& p) { EXPECT_EQ(p.life, 0.0f); }},
        {"dies above y = 1.35", kGasFire, Flying(0.5f, 1.349f, 0.0f, 1.0f, 0.03f, -0.9f),
         [](const Piece& p) { EXPECT_EQ(p.life, 0.0f); }},
        {"a lifetime scale of 0.1 counts as 1", kSolid, withScale(Flying(0.5f, 0.6f, 0, 0, 0.02f, 4.9f), 0.1f),
         [](const Piece& p) { EXPECT_EQ(p.scale, 1.0f); EXPECT_NEAR(p.life, 0.8f - kDt / 2.2f, 1e-5f); }},
        {"a lifetime scale just above 0.1 is its own", kSolid, withScale(Flying(0.5f, 0.6f, 0, 0, 0.02f, 4.9f), 0.11f),
         [](const Piece& p) { EXPECT_FLOAT_EQ(p.scale, 0.11f); EXPECT_NEAR(p.life, 0.8f - kDt / (2.2f * 0.11f), 1e-5f); }},
        {"turbulence of Sand Dust", kSand, Flying(0.5f, 0.6f, 0.0f, 0.0f, 0.005f, 4.9f)},
    };
    for (const Case& c : cases) {
        Debris& debris = Make();
        const Fields fields = Empty();
        const auto none = Picture([](float, float) { return 0.0f; });
        // WriteState needs the state targets, and they exist only after a frame has run. Empty
        // fields and an empty picture keep this frame from giving birth to anything.
        ASSERT_TRUE(Frame(debris, fields, none, c.row));  // makes the targets
        State state(Debris::kPieces);
        // The slot number feeds the turbulence hash, so the reference must be given the same index
        // as the slot written.
        const int index = 37;
        state[index] = c.piece;
        WriteState(debris, state);
        ASSERT_TRUE(Frame(debris, fields, none, c.row, 1.0f, c.ground, c.collide));
        const Piece got = ReadState(debris)[index];
        // FrameCount is read after the step, which is the count the step's seed was made from.
        const Piece want = StepAwayFromBodies(c.piece, index, kDebrisMaterials[c.row], kDt, kAspect,
                                              SeedOfFrame(debris.FrameCount()), c.ground, c.collide);
        for (int s = 0; s < 4; ++s)
            for (int k = 0; k < 4; ++k)
                EXPECT_NEAR(got.Stage(s)[k], want.Stage(s)[k], 2e-5f + 2e-5f * std::fabs(want.Stage(s)[k]))
                    << c.label << ": stage " << s << " channel " << k;
        // SCOPED_TRACE adds the case's label to failures inside the callback, which has no access
        // to it.
        if (c.also) {
            SCOPED_TRACE(c.label);
            c.also(got);
        }
        // Counts over the whole state: the written piece is the only one that may live.
        EXPECT_EQ(Living(ReadState(debris)), got.life > 0 ? 1 : 0) << c.label << ": nothing was born";
        debris.Release();
    }
}

// The material table's restitution and friction, written out here rather
// than read from the table the step reads: one piece falls onto the floor in
// each material, and again with the floor off; the two steps differ only by
// the bounce (the vertical velocity reversed and scaled by the restitution,
// or stopped below 0.06) and the friction on the horizontal velocity
// (1 - 0.7 friction at the bounce, exp(-6 friction dt) while on the floor).
TEST_F(DebrisStageTest, EachMaterialBouncesOffTheFloorWithItsRestitutionAndFriction) {
    // All ten rows, with values that must be changed here by hand when the table is changed on
    // purpose.
    const struct {
        int row;
        float restitution, friction;
        bool collides;
    } materials[] = {
        {kFragment, 0.25f, 0.4f, true}, {kSolid, 0.45f, 0.3f, true}, {kLeaf, 0.1f, 0.6f, true},
        {kWater, 0.05f, 0.25f, true},   {kViscous, 0.0f, 0.9f, true}, {kGasFire, 0.0f, 0.05f, true},
        {kLight, 0.0f, 0.0f, false},    {kSparks, 0.5f, 0.2f, true},  {kSand, 0.2f, 0.5f, true},
        {kDigital, 0.3f, 0.3f, true},
    };
    const Fields fields = Empty();
    const auto none = Picture([](float, float) { return 0.0f; });
    // Falling fast enough that even a restitution of 0.05 bounces; the
    // piece's own gravity lets the floor act whatever the material's is.
    const Piece falling = Flying(0.5f, 0.06f, 0.4f, -3.0f, 0.02f, 4.9f);
    // Two runs in step, so every frame's hash seed is the same in both.
    Debris* runs[2] = {&Make(), &Make()};  // without and with the floor
    // Both runs take their set-up frame here and then one frame per material, so their frame
    // counts stay equal.
    for (Debris* run : runs) ASSERT_TRUE(Frame(*run, fields, none, kSolid));  // makes the targets
    for (const auto& m : materials) {
        SCOPED_TRACE(kDebrisMaterials[m.row].name);
        Piece after[2];
        for (int floor = 0; floor < 2; ++floor) {
            // A fresh state for each run and material, so nothing carries over from the material
            // before. Slot 11 is the same in both runs, because the turbulence hash depends on it.
            State state(Debris::kPieces);
            state[11] = falling;
            WriteState(*runs[floor], state);
            // The loop index doubles as the Ground value: 0 without the floor, 1 with it.
            ASSERT_TRUE(Frame(*runs[floor], fields, none, m.row, 1.0f, static_cast<float>(floor)));
            after[floor] = ReadState(*runs[floor])[11];
        }
        // Equal counts mean equal seeds. Otherwise the turbulence would differ and the comparison
        // below would mean nothing.
        ASSERT_EQ(runs[0]->FrameCount(), runs[1]->FrameCount());
        const Piece& free = after[0];
        const Piece& landed = after[1];
        // A check on the set-up: the free piece must end below 0.04, or the other run never
        // touched the floor.
        ASSERT_LT(free.y, 0.03f + 0.5f * falling.size) << "the step reaches the floor";
        // At 1.2 a restitution of 0.05 returns exactly 0.06, the limit below which a bounce stops.
        // Falling faster than that makes Water's small bounce visible.
        ASSERT_LT(free.vy, -1.2f) << "at a known speed";
        if (!m.collides) {
            // Exact equality, since without a collision both runs compute the same thing.
            EXPECT_EQ(landed.vy, free.vy) << "no floor";
            EXPECT_EQ(landed.vx, free.vx) << "no floor";
            continue;
        }
        EXPECT_FLOAT_EQ(landed.y, 0.03f + 0.5f * falling.size) << "on the floor";
        // The free run's speed already holds gravity, drag and turbulence, so only the bounce
        // itself is left to model here.
        const float rebound = -free.vy * m.restitution;
        EXPECT_NEAR(landed.vy, rebound < 0.06f ? 0.0f : rebound, 1e-5f + 1e-4f * rebound);
        // For Leaf, friction 0.6 leaves 1 - 0.42 = 0.58 of the speed at the bounce, and sliding
        // then takes exp(-3.6 dt) of that.
        const float slid = free.vx * (1.0f - 0.7f * m.friction) * std::exp(-kDt * 6.0f * m.friction);
        EXPECT_NEAR(landed.vx, slid, 1e-5f + 1e-4f * std::fabs(slid));
    }
}

TEST_F(DebrisStageTest, CollisionsWithTheBody) {
    // A still body whose outline is a circle; the piece hits it from the
    // right, moving left, at the outline's rightmost point.
    const Fields body = Body(0.0f, 0.0f);
    const auto none = Picture([](float, float) { return 0.0f; });
    // The outline has radius 0.25 in frame heights, so this point lies 0.02 inside it. Dividing by
    // the aspect turns heights into the widths that x is measured in.
    const float inside = 0.5f + 0.23f / kAspect;  // just inside the outline on the right
    struct Case {
        const char* label;
        int row;
        float collide;
        // For Solid, with mLife 2.2, a life of 0.5 means an age of 1.1 s and 0.99 means 0.022 s,
        // which is under the limit.
        float lifeBefore;  // age = (1 - life) mLife; collisions start after 0.08 s
        bool bounces;
    };
    const Case cases[] = {
        {"Solid bounces off", kSolid, 1.0f, 0.5f, true},
        {"Light passes through", kLight, 1.0f, 0.5f, false},
        {"Collide 0 passes through", kSolid, 0.0f, 0.5f, false},
        {"too young to collide", kSolid, 1.0f, 0.99f, false},
    };
    for (const Case& c : cases) {
        Debris& debris = Make();
        ASSERT_TRUE(Frame(debris, body, none, c.row, 1.0f, 1.0f, c.collide));
        State state(Debris::kPieces);
        // No gravity and no vertical speed, so a change in vy can only come from the hit or the
        // turbulence.
        Piece p = Flying(inside, 0.5f, -0.5f, 0.0f, 0.02f, 0.0f);
        p.life = c.lifeBefore;
        // Depth is set to zero so that the piece stays in the body's plane.
        p.z = 0.0f, p.vz = 0.0f;
        state[5] = p;
        WriteState(debris, state);
        ASSERT_TRUE(Frame(debris, body, none, c.row, 1.0f, 1.0f, c.collide));
        const Piece got = ReadState(debris)[5];
        if (c.bounces) {
            // Straight in along the normal: out again at mRest of its speed,
            // pushed back out of the body.
            EXPECT_NEAR(got.vx, 0.5f * kDebrisMaterials[c.row].mRest, 0.03f) << c.label;
            EXPECT_NEAR(got.vy, 0.0f, 0.02f) << c.label;
            // Without the hit the piece would have gone on to the left by about 0.5 * kDt.
            EXPECT_GT(got.x, inside - 0.5f * kDt) << c.label;
            // Without a hit the tilt speed would only decay by exp(-kDt / 2); the hit must add at
            // least 0.5 to that.
            EXPECT_GT(got.tiltSpeed, p.tiltSpeed * std::exp(-kDt / 2.0f) + 0.5f) << c.label << ": the hit tips it";
        } else {
            // Still moving left at nearly full speed: drag and turbulence may change it only a
            // little.
            EXPECT_LT(got.vx, -0.45f) << c.label;
            EXPECT_LT(got.x, inside - 0.5f * kDt * 0.9f) << c.label;
        }
    }
}

// Each material's gravity as designed, row by row, written out here rather
// than read from the material table, so that a value or a sign changed
// there shows in the pieces born.
constexpr float kDesignedGravity[] = {0.03f, 4.9f, 4.9f, 4.9f, 4.9f, -0.9f, 0.0f, 2.2f, 4.9f, 3.0f};

// What a newborn piece's gravity may be: a light pull for a material below
// 0.5 (and not rising), else the material's own within 20 %.
std::pair<float, float> NewbornGravity(float designed) {
    // The light pull is a fixed range, not one scaled from the material: Fragment's 0.03 gives
    // 0.02 to 0.14. The factors 0.999 and 1.001 allow for rounding.
    if (designed >= 0.0f && designed < 0.5f) return {0.02f * 0.999f, 0.14f * 1.001f};
    // Solid's 4.9 gives 3.92 to 5.88. For Gas Fire's -0.9 the product with 1.2 is the smaller one,
    // -1.08 against -0.72, so the bounds are sorted below.
    const float a = designed * 0.8f, b = designed * 1.2f;
    return {std::min(a, b) - 1e-4f, std::max(a, b) + 1e-4f};
}

// Runs each material over a round body and looks at each piece in the frame it is born, before a
// later step can change it.
TEST_F(DebrisStageTest, BirthOverMaterialsAndBodies) {
    enum class Expect { kNone, kSome, kDrips };
    struct Case {
        const char* label;
        int row;
        float vx, vy;       // body velocity
        // 0.55 stands for a key too weak to shed anything, even where the fields show a moving
        // edge.
        float pictureAlpha; // of the body's picture
        Expect expect;
    };
    const Case cases[] = {
        {"Fragment, still body", kFragment, 0, 0, 1.0f, Expect::kNone},
        {"Fragment, moving body", kFragment, 0.4f, 0.1f, 1.0f, Expect::kSome},
        {"Solid, moving body", kSolid, -0.3f, 0.2f, 1.0f, Expect::kSome},
        {"Water, still body drips", kWater, 0, 0, 1.0f, Expect::kDrips},
        {"Viscous, still body drips", kViscous, 0, 0, 1.0f, Expect::kDrips},
        {"Gas Fire, moving body", kGasFire, 0.4f, 0.0f, 1.0f, Expect::kSome},
        {"Light, moving body", kLight, 0.4f, 0.0f, 1.0f, Expect::kSome},
        {"Fragment over an empty key", kFragment, 0.4f, 0.1f, 0.55f, Expect::kNone},
        {"Water over an empty key", kWater, 0, 0, 0.55f, Expect::kNone},
    };
    for (const Case& c : cases) {
        Debris& debris = Make();
        const Fields body = Body(c.vx, c.vy);
        const auto picture = BodyPicture(c.pictureAlpha);
        std::vector<Piece> born;
        for (int frame = 0; frame < 4; ++frame) {
            ASSERT_TRUE(Frame(debris, body, picture, c.row));
            // A piece carries spawned = 1 in its birth frame only, so gathering over four frames
            // takes each birth once.
            for (const Piece& p : ReadState(debris))
                if (p.spawned == 1.0f) born.push_back(p);
        }
        const DebrisMaterial& m = kDebrisMaterials[c.row];
        if (c.expect == Expect::kNone) {
            EXPECT_TRUE(born.empty()) << c.label << ": " << born.size() << " born";
            // Also checks the state itself, in case a piece lives without carrying the newborn
            // mark.
            EXPECT_EQ(Living(ReadState(debris)), 0) << c.label;
            continue;
        }
        EXPECT_FALSE(born.empty()) << c.label;
        for (const Piece& p : born) {
            // Distance from the outline, a circle of radius 0.25 around the centre. x is scaled by
            // the aspect so that both axes are in frame heights.
            const float d = std::hypot((p.x - 0.5f) * kAspect, p.y - 0.5f) - 0.25f;
            EXPECT_LT(std::fabs(d), 0.13f) << c.label << ": born near the outline";
            EXPECT_EQ(p.life, 1.0f) << c.label;
            EXPECT_EQ(p.z, 0.0f) << c.label;
            EXPECT_GE(p.scale, 0.6f) << c.label;
            EXPECT_LE(p.scale, 1.4f) << c.label;
            // Sizes spread beyond the table's range, from 0.4 times the smallest to twice the
            // largest, with 0.1 % for rounding.
            EXPECT_GE(p.size, 0.4f * m.mSizeMin * 0.999f) << c.label;
            EXPECT_LE(p.size, 2.0f * m.mSizeMax * 1.001f) << c.label;
            const float designed = kDesignedGravity[c.row];
            // The sign is checked apart from the range so that a flipped sign gives a clear
            // message.
            if (designed < 0) {
                EXPECT_LT(p.gravity, 0.0f) << c.label << ": it rises";
            }
            const auto [low, high] = NewbornGravity(designed);
            EXPECT_GE(p.gravity, low) << c.label;
            EXPECT_LE(p.gravity, high) << c.label;
            if (c.expect == Expect::kDrips) {
                // A drip does not take on the body's motion: it starts straight down at a fixed
                // speed, so the values are compared exactly.
                EXPECT_EQ(p.vx, 0.0f) << c.label;
                EXPECT_EQ(p.vy, -0.05f) << c.label;
                EXPECT_EQ(p.vz, 0.0f) << c.label;
                // Below 0.3625, the lower part of a circle whose lowest point is at 0.25.
                EXPECT_LT(p.y, 0.5f - 0.25f * 0.55f) << c.label << ": from the underside";
            } else {
                // Flung along with the body.
                EXPECT_GT(p.vx * c.vx + p.vy * c.vy, 0.0f) << c.label;
            }
        }
    }
}

TEST_F(DebrisStageTest, BirthChanceIsCappedAtNinetyFivePercent) {
    // Every candidate passes, so a free slot is born exactly when its chance
    // lets it try: at "Debris" 1 Sand Dust would ask for 1.8.
    Debris& debris = Make();
    // With edges and an opaque picture everywhere, no candidate point is turned down, so the
    // chance alone decides each birth.
    const Fields everywhere = EdgeEverywhere();
    const auto picture = Picture([](float, float) { return 1.0f; });
    ASSERT_TRUE(Frame(debris, everywhere, picture, kSand));
    const State state = ReadState(debris);
    // The same seed the shader used, which lets the test predict the outcome slot by slot.
    const float seed = SeedOfFrame(debris.FrameCount());
    int born = 0;
    for (int i = 0; i < Debris::kPieces; ++i) {
        born += state[i].life > 0;
        const float h = H21(float(i), seed);
        // Hashes within 0.01 of the cap are left out, because CPU and GPU rounding may put them on
        // different sides.
        if (std::fabs(h - 0.95f) > 0.01f) {
            EXPECT_EQ(state[i].life > 0, h < 0.95f) << "piece " << i << ", hash " << h;
        }
    }
    // Without the cap a chance of 1.8 would fill every slot.
    EXPECT_LT(born, Debris::kPieces);
    EXPECT_GT(born, 80);
}

TEST_F(DebrisStageTest, NoLivingPieceGivesThePictureWithOnlyTheFinalClamp) {
    Debris& debris = Make();
    // Invalid premultiplied colour in places: colour above alpha.
    std::vector<uint8_t> picture = BodyPicture(0.8f);
    // Sets red to 255 in every seventh pixel, inside the body as well as outside it.
    for (size_t i = 0; i < picture.size(); i += 4 * 7) picture[i] = 255;
    ASSERT_TRUE(Frame(debris, Empty(), picture, kLeaf));
    const std::vector<uint8_t> out = host_->ReadRGBA8();
    int worst = 0;
    for (size_t i = 0; i < out.size(); i += 4) {
        const uint8_t a = picture[i + 3];
        // Colour is cut down to alpha and nothing else changes: with alpha 204 a red of 255 comes
        // out as 204, and where alpha is 0 it comes out as 0.
        for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(out[i + c] - std::min(picture[i + c], a)));
        worst = std::max(worst, std::abs(out[i + 3] - a));
    }
    // One step of 8 bits is allowed for rounding.
    EXPECT_LE(worst, 1);
}

// Pieces at rest where the test puts them: no gravity, no velocity.
Piece Resting(float x, float y, float z, float size) {
    // The fields left out keep Piece's defaults. With no gravity the floor does not act on the
    // piece either.
    Piece p;
    p.x = x, p.y = y, p.life = 1.0f, p.size = size, p.phase = 3.0f, p.scale = 1.0f, p.z = z;
    return p;
}

// Where a piece at uv (x, y) and depth z is drawn: nearer pieces are bigger
// and further from the centre.
std::pair<float, float> Projected(float x, float y, float z, float aspect) {
    // A depth of -0.5 gives a scale of 1.33, a depth of 0.5 gives 0.8. The lower limit of 0.35
    // keeps the division finite for depths near -2.
    const float persp = 2.0f / std::max(2.0f + z, 0.35f);
    // Scales about the centre of the frame: at -0.5 the point (0.3, 0.6) is drawn at about (0.233,
    // 0.633).
    return {(aspect / 2 + (x * aspect - aspect / 2) * persp) / aspect, 0.5f + (y - 0.5f) * persp};
}

// Three resting pieces, one in front of the picture, one behind it and one low over the floor,
// drawn over an opaque and a transparent picture. Opacity decides which of them may show.
TEST_F(DebrisStageTest, PiecesInFrontOfAndBehindTheBodyAndTheFloorShadow) {
    const float kFrontU = 0.3f, kBackU = 0.7f, kShadowU = 0.5f;
    // The pieces are looked up where they are drawn, not where their state puts them.
    const auto front0 = Projected(kFrontU, 0.6f, -0.5f, kAspect);
    const auto back0 = Projected(kBackU, 0.6f, 0.5f, kAspect);
    auto pixel = [](const std::vector<uint8_t>& img, float u, float v) {
        // The clamp keeps a coordinate of exactly 1 inside the image.
        const int x = std::clamp(int(u * kW), 0, kW - 1), y = std::clamp(int(v * kH), 0, kH - 1);
        return &img[(y * kW + x) * 4];
    };
    struct Case {
        const char* label;
        float pictureAlpha;
    };
    for (const Case& c : {Case{"opaque picture", 1.0f}, Case{"transparent picture", 0.0f}}) {
        Debris& debris = Make();
        const auto picture = Picture([&](float, float) { return c.pictureAlpha; });
        ASSERT_TRUE(Frame(debris, Empty(), picture, kSand));
        State state(Debris::kPieces);
        state[3] = Resting(kFrontU, 0.6f, -0.5f, 0.06f);
        state[4] = Resting(kBackU, 0.6f, 0.5f, 0.06f);
        // Low enough to cast a shadow, yet its lower edge at 0.11 stays clear of the sample point
        // at 0.03.
        state[5] = Resting(kShadowU, 0.12f, 0.0f, 0.02f);
        WriteState(debris, state);
        ASSERT_TRUE(Frame(debris, Empty(), picture, kSand));
        const std::vector<uint8_t> out = host_->ReadRGBA8();

        const uint8_t* front = pixel(out, front0.first, front0.second);
        const uint8_t* frontPicture = pixel(picture, front0.first, front0.second);
        // Over the opaque picture alpha cannot rise, so red has to change; over the transparent
        // one alpha does. Adding the two covers both cases.
        EXPECT_GT(std::abs(front[0] - frontPicture[0]) + std::abs(front[3] - frontPicture[3]), 20) << c.label;
        const uint8_t* back = pixel(out, back0.first, back0.second);
        const uint8_t* backPicture = pixel(picture, back0.first, back0.second);
        const uint8_t* floor = pixel(out, kShadowU, 0.03f);
        // An opaque picture must hide whatever lies behind it, so these pixels may differ from it
        // by rounding only.
        if (c.pictureAlpha == 1.0f) {
            for (int k = 0; k < 4; ++k) {
                EXPECT_LE(std::abs(back[k] - backPicture[k]), 1) << c.label << ": the body hides the piece behind it";
                EXPECT_LE(std::abs(floor[k] - pixel(picture, kShadowU, 0.03f)[k]), 1) << c.label << ": and the shadow";
            }
        } else {
            EXPECT_GT(back[3], 200) << c.label << ": the piece behind shows";
            // Black over the picture's faint noise.
            EXPECT_LE(floor[0] + floor[1] + floor[2], 6) << c.label << ": the shadow is black";
            EXPECT_GT(floor[3], 10) << c.label;
            // Nowhere in the floor strip is the shadow darker than half.
            for (int y = 0; y < int(0.08f * kH); ++y)
                for (int x = 0; x < kW; ++x) {
                    const float u = (x + 0.5f) / kW;
                    // Leaves out the pixels just under the piece, where its own drawing could
                    // reach, so that only the shadow is measured.
                    if (std::fabs(u - kShadowU) * kAspect < 0.05f && (y + 0.5f) / kH > 0.07f) continue;
                    EXPECT_LE(out[(y * kW + x) * 4 + 3], 128) << c.label << " at " << x << "," << y;
                }
        }
        debris.Release();
    }
}

TEST_F(DebrisStageTest, ANewbornPieceIsCapturedAndDrawnInItsBirthFrame) {
    Debris& debris = Make();
    const Fields body = Body(0.4f, 0.1f);
    // A translucent body, so pieces behind it show through.
    const auto picture = BodyPicture(0.75f);
    // A single frame: birth, capture into the atlas and drawing all have to happen in it, in that
    // order.
    ASSERT_TRUE(Frame(debris, body, picture, kFragment));
    const State state = ReadState(debris);
    const std::vector<uint8_t> atlas = ReadAtlas(debris);
    const std::vector<uint8_t> out = host_->ReadRGBA8();

    int newborn = 0;
    for (int i = 0; i < Debris::kPieces; ++i) {
        // The atlas has 12 tiles of 32 pixels to a row. Piece 14 sits in column 2 of row 1, so its
        // centre is at (80, 48).
        const int tx = (i % 12) * 32 + 16, ty = (i / 12) * 32 + 16;
        const uint8_t* tile = &atlas[(ty * Debris::kAtlasWidth + tx) * 4];
        if (state[i].spawned != 1.0f) {
            // Holds because the stage is new: no earlier frame could have written this tile.
            EXPECT_EQ(tile[3], 0) << "piece " << i << ": not born, tile untouched";
            continue;
        }
        ++newborn;
        EXPECT_EQ(state[i].life, 1.0f) << "full strength in its birth frame";
        // The tile's centre is the picture at the point of birth.
        const int px = std::clamp(int(state[i].x * kW), 0, kW - 1), py = std::clamp(int(state[i].y * kH), 0, kH - 1);
        // The body's alpha is about 191. The wide tolerance allows for births on the soft edge and
        // for filtering; the next check makes sure the tile is not nearly empty.
        EXPECT_NEAR(tile[3], picture[(py * kW + px) * 4 + 3], 40) << "piece " << i;
        EXPECT_GT(tile[3], 100) << "piece " << i;
    }
    ASSERT_GT(newborn, 0);
    // Drawn: the output differs from the picture.
    int changed = 0;
    // Counts channels that moved by more than 8 of 255, well above rounding.
    for (size_t i = 0; i < out.size(); ++i) changed += std::abs(out[i] - picture[i]) > 8;
    EXPECT_GT(changed, 0);
}

// Draws the same crowd twice, once through the tile lists and once through the plain loop. The
// lists only save work, so the picture must not depend on them.
TEST_F(DebrisStageTest, TileListsDrawThePictureOfThePlainLoopAndOutputStaysValid) {
    // Every material, over a transparent and an opaque-bodied picture.
    for (int row = 0; row < fx::kDebrisMaterialCount; ++row) {
        for (float alpha : {0.0f, 1.0f}) {
            const std::string label = std::string(kDebrisMaterials[row].name) + (alpha > 0 ? ", opaque body" : ", transparent");
            std::vector<uint8_t> images[2];
            for (int plain = 0; plain < 2; ++plain) {
                // A new stage for each run, so both reach the second frame with the same count and
                // thus the same hash seed.
                Debris& debris = Make();
                // Run 0 uses the lists, run 1 the plain loop.
                debris.SetTileLists(plain == 0);
                const auto picture = BodyPicture(alpha);
                ASSERT_TRUE(Frame(debris, Empty(), picture, row));
                WriteState(debris, Crowd(row));
                ASSERT_TRUE(Frame(debris, Empty(), picture, row));
                images[plain] = host_->ReadRGBA8();
                const State after = ReadState(debris);
                // Slot 8 of the crowd carries the broken value. It must end there and not spread
                // into the state or the picture.
                EXPECT_EQ(after[8].life, 0.0f) << label << ": a piece with a broken tilt dies";
                for (const Piece& q : after)
                    for (int k = 0; k < 16; ++k) ASSERT_TRUE(std::isfinite((&q.x)[k])) << label;
                // GL objects go first, then the stage Make added last. The reference is dead after
                // the pop, so the image and state are read before it.
                debris.Release();
                debris_.pop_back();
            }
            int worst = 0;
            double sum = 0;
            for (size_t i = 0; i < images[0].size(); ++i) {
                const int d = std::abs(images[0][i] - images[1][i]);
                worst = std::max(worst, d);
                sum += d;
            }
            // The limit on the largest difference catches a piece missing from a tile; the mean
            // below catches a faint shift over the whole picture.
            EXPECT_LE(worst, 1) << label << ": tile lists against the plain loop";
            EXPECT_LE(sum / images[0].size(), 0.05) << label;
            int drawn = 0;
            for (size_t i = 0; i < images[0].size(); i += 4) {
                const uint8_t* p = &images[0][i];
                EXPECT_LE(std::max({p[0], p[1], p[2]}), p[3]) << label << ": valid premultiplied at " << i / 4;
                drawn += p[3] > 0;
            }
            // Over the opaque body the picture alone already has alpha, so only the transparent
            // case can show that pieces were drawn.
            if (alpha == 0.0f) {
                EXPECT_GT(drawn, 0) << label << ": pieces drawn";
            }
        }
    }
}

TEST_F(DebrisStageTest, AProgramThatDoesNotCompileIsNotRetriedUntilRelease) {
    auto sources = Debris::ProgramSources();
    // Breaks only the last program, so the ones before it still compile and the log has to name
    // the right one.
    sources.back().fragment += "\nvoid broken() { undeclared = 1.0; }\n";
    Debris& debris = Make(sources);
    const auto none = Picture([](float, float) { return 0.0f; });
    for (int attempt = 0; attempt < 3; ++attempt) {
        // The shader log goes to stdout. Capturing it per attempt shows whether a compile was
        // tried.
        testing::internal::CaptureStdout();
        EXPECT_FALSE(Frame(debris, Empty(), none, kLeaf)) << "attempt " << attempt;
        const std::string log = testing::internal::GetCapturedStdout();
        EXPECT_TRUE(debris.ProgramsFailed());
        // The log names the program that failed.
        const std::string named = "Fragment Shader error: " + sources.back().name + ": ";
        // Only the first attempt may log. The failure is remembered, so later frames return false
        // without compiling again.
        EXPECT_EQ(log.find(named) != std::string::npos, attempt == 0) << log;
        EXPECT_FALSE(debris.Output().Target()) << "no target taken for a frame without debris";
        EXPECT_FALSE(debris.State(0).Exists());
    }
    // Release also forgets the failure, which gives the same broken sources a second try below.
    debris.Release();
    EXPECT_FALSE(debris.ProgramsFailed());
    testing::internal::CaptureStdout();
    EXPECT_FALSE(Frame(debris, Empty(), none, kLeaf));
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Fragment Shader error: "), std::string::npos)
        << "tried again after the release";
}

TEST_F(DebrisStageTest, ATargetThatCannotBeMadeSkipsOnlyThatFrame) {
    Debris& debris = Make();
    // One more than this GPU allows, so the request fails on any machine.
    const int tooWide = gpu::CurrentLimits().maxTextureSize + 1;
    {
        // Setup is called directly here, so the test binds the host target and guards its state
        // itself. The block ends the guard before Frame runs.
        host_->Bind();
        gpu::HostStateGuard guard;
        EXPECT_EQ(debris.Setup(tooWide, kH), nullptr);
        EXPECT_EQ(debris.Setup(0, kH), nullptr);
    }
    // A size that cannot be had must not be remembered like a failed program, or the debris would
    // stay off for good.
    EXPECT_FALSE(debris.ProgramsFailed());
    EXPECT_TRUE(Frame(debris, Empty(), Picture([](float, float) { return 0.0f; }), kLeaf));
    EXPECT_EQ(debris.Width(), kW);
}

// Below 0.5 there is no material (-1), around 1 the Auto row is used, and from 2 on the row is the
// rounded option minus 2: 4.5 rounds to 5 and gives row 3. Both ways end at the last row.
TEST(DebrisMaterial, OptionValuesNameRows) {
    // Beyond the table, the last row.
    const int last = fx::kDebrisMaterialCount - 1;
    const struct {
        float option;
        int autoRow;
        int row;
    } cases[] = {
        {0.0f, 2, -1}, {0.49f, 2, -1}, {-3.0f, 2, -1}, {0.5f, 2, 2},  {1.0f, 7, 7},   {1.0f, 42, last},
        {2.0f, 2, 0},  {4.0f, 2, 2},   {4.5f, 2, 3},   {11.0f, 2, 9}, {11.4f, 2, 9}, {30.0f, 2, last},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Debris::MaterialRow(c.option, c.autoRow), c.row) << c.option << " with Auto row " << c.autoRow;
    // The limit itself counts as off: Debris must be greater than 0.001, and a Material of 0 wins
    // over any Debris value.
    EXPECT_FALSE(Debris::Wanted(1.0f, 0.001f));
    EXPECT_TRUE(Debris::Wanted(1.0f, 0.0011f));
    EXPECT_FALSE(Debris::Wanted(0.0f, 1.0f));
}

}  // namespace
