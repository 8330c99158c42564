// The debris materials: how their pieces move (first half of each row)
// and how they are drawn (second half). Every field reaches the debris
// programs as the uniform of the same name.
#pragma once

#include <cstdint>

namespace fx {

struct DebrisMaterial {
    const char* name;  // the "Material" option's label
    // Motion.
    float mG;        // gravity, frame heights/s^2; 0 <= mG < 0.5 picks a gentle random one
    float mTau;      // drag time constant (s) of a middle-sized piece
    float mInherit;  // share of the body's velocity a piece takes along
    float mPop;      // outward kick from the body's surface
    float mSpin;     // spin rate scale
    float mLife;     // lifetime (s) before the per-piece scale
    float mSizeMin;  // size range, frame heights
    float mSizeMax;
    float mSizeBy;   // how violent moves shift sizes: + bigger, - smaller
    float mSpawn;    // spawn rate multiplier
    float mDrip;     // > 0: a resting body drips from its underside
    float mTurb;     // random turbulence
    float mRest;     // restitution of bounces
    float mFric;     // friction
    float mCollide;  // collision strength; 0 passes through body, floor and walls
    // Look.
    int32_t mShape;  // 0 fragment .. 8 pixel block
    float mStretch;  // stretched along the travel
    float mExpand;   // grows over its life
    float mTwinkle;
    float mAdditive; // share drawn as glow
    float mQuant;    // > 0.5: moves on a grid of its own size
    float mFlutA;    // flutter amplitude
    float mFlutW;    // flutter rate
};

// "Material" option index = row + 2. Adding a material of an existing shape
// is one row here.
inline constexpr DebrisMaterial kDebrisMaterials[] = {
    //  name          mG    mTau  mInh mPop  mSpin mLife mSzMin mSzMax mSzBy mSpawn mDrip mTurb mRest mFric mColl  shape mStr  mExp mTwin mAdd mQ mFlutA mFlutW
    {"Fragment",   0.03f, 0.3f, 2.0f, 0.13f, 3.5f, 1.8f, 0.012f, 0.034f, 0.3f, 1.0f, 0.0f, 0.0f, 0.25f, 0.4f, 1.0f,  0, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f},
    {"Solid",      4.9f, 2.5f, 1.2f, 0.35f, 6.0f, 2.2f, 0.012f, 0.03f,  1.0f, 1.0f, 0.0f, 0.0f, 0.45f, 0.3f, 1.0f,  1, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f},
    {"Leaf Paper", 4.9f, 0.09f,1.4f, 0.2f,  1.5f, 3.0f, 0.016f, 0.032f, 0.5f, 1.0f, 0.0f, 0.0f, 0.1f,  0.6f, 1.0f,  2, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.28f,5.0f},
    {"Water",      4.9f, 1.5f, 1.3f, 0.45f, 0.0f, 1.4f, 0.004f, 0.012f,-1.0f, 2.2f, 1.0f, 0.0f, 0.05f, 0.25f,1.0f,  3, 0.12f,0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f},
    {"Viscous",    4.9f, 0.9f, 0.9f, 0.15f, 0.0f, 1.6f, 0.008f, 0.022f,-0.5f, 1.0f, 1.0f, 0.0f, 0.0f,  0.9f, 1.0f,  3, 0.25f,0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f},
    {"Gas Fire",  -0.9f, 0.45f,0.8f, 0.1f,  0.8f, 2.0f, 0.02f,  0.045f, 1.0f, 1.2f, 0.0f, 0.25f,0.0f,  0.05f,1.0f,  4, 0.0f, 2.2f, 0.0f, 0.5f, 0.0f, 0.0f, 0.0f},
    {"Light",      0.0f, 0.35f,0.7f, 0.08f, 0.0f, 1.0f, 0.006f, 0.016f, 0.0f, 1.6f, 0.0f, 0.05f,0.0f,  0.0f, 0.0f,  5, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f},
    {"Sparks",     2.2f, 0.7f, 1.6f, 0.3f,  0.0f, 0.9f, 0.004f, 0.01f, -0.3f, 2.0f, 0.0f, 0.0f, 0.5f,  0.2f, 1.0f,  6, 0.35f,0.0f, 0.3f, 1.0f, 0.0f, 0.0f, 0.0f},
    {"Sand Dust",  4.9f, 0.22f,1.1f, 0.15f, 0.0f, 1.6f, 0.003f, 0.007f, 0.0f, 3.0f, 0.0f, 0.02f,0.2f,  0.5f, 1.0f,  7, 0.05f,0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f},
    {"Digital",    3.0f, 0.6f, 1.0f, 0.12f, 0.0f, 1.2f, 0.008f, 0.02f,  0.5f, 1.2f, 0.0f, 0.0f, 0.3f,  0.3f, 1.0f,  8, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f},
};
inline constexpr int kDebrisMaterialCount =
    static_cast<int>(sizeof kDebrisMaterials / sizeof kDebrisMaterials[0]);

}  // namespace fx
