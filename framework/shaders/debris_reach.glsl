// Where a piece is drawn and how far from its centre it can colour a pixel,
// in aspect space (frame heights, y up). Shared by the render pass and the
// tile pass, so a tile lists exactly the pieces the render pass would not
// skip there.

uniform float aspect;
uniform float lastDt;
uniform float mLife, mStretch, mExpand, mFlutA, mFlutW, mQuant;
#ifdef DEBRIS_SHAPE
// One render program per shape: a software rasteriser runs every branch of
// a per-pixel choice, so a shape chosen at run time would cost all nine.
const int mShape = DEBRIS_SHAPE;
#else
uniform int mShape;
#endif

const float kCameraDistance = 2.0;

struct Reach {
    float persp;
    vec2 cp;    // projected centre
    vec2 vP;    // projected velocity
    float spd;
    float sz0;  // projected size
    float ext;  // nothing of the piece lies farther than this from cp
};

Reach reachOf(vec4 s0, vec4 s2, vec4 s3)
{
    Reach r;
    // Nearer is bigger.
    r.persp = kCameraDistance / max(kCameraDistance + s3.x, 0.35);
    vec2 cen = vec2(aspect * 0.5, 0.5);
    r.cp = cen + (vec2(s0.x * aspect, s0.y) - cen) * r.persp;
    r.vP = vec2(s0.z * aspect, s0.w) * r.persp;
    r.spd = length(r.vP);
    r.sz0 = s2.x * r.persp;
    r.ext = r.sz0 * (1.0 + 8.0 * mStretch * r.spd) * (1.0 + mExpand) * 1.7 + 0.2 * mFlutA +
            1.5 * r.spd * lastDt;
    // A snapped block sits up to 0.71 of its grid step off the centre and
    // grows 35% at the end of its life: without this its corners were cut.
    if (mQuant > 0.5) r.ext = max(r.ext, 2.4 * max(r.sz0, 0.004));
    return r;
}

// What a living piece looks like this frame, the same at every pixel, and
// the disc outside which its coverage cannot pass the composite's cut-off
// of 0.001: a pixel there is skipped whatever its colour would have been.
struct Core {
    float age;
    float endB;     // end blur: 0 until half the life is gone, then up to 1
    float sz;       // drawn size
    float blurLen;  // one frame of travel over the size
    bool squeezed;  // motion blur squeezes it along its travel
    vec2 shift;     // flutter, from cp (dp = dp0 - shift)
    vec2 snap;      // drawn centre of a snapped piece (dp = P - snap)
    vec2 dir;       // travel direction of drops and sparks
    vec2 mid;       // the disc's centre, from the drawn centre
    float radius;
};

// Beyond these distances, in sizes, from the drawn centre the shape's own
// coverage is 0 (gas: its three lobes together below 0.0009); a fading
// piece's soft blob, at most 0.0875 exp(-1.6 d^2), is below 0.00066 beyond
// 1.75. Glints' halo reaches further than their reach: no disc.
float shapeSupport(bool fading)
{
    float blob = fading ? 1.75 : 0.0;
    if (mShape == 0) return max(0.95, blob);   // outline radius at most 0.94
    if (mShape == 1) return max(0.83, blob);   // polygon radius at most 0.82
    if (mShape == 2) return max(1.09, blob);   // |l.y| <= 1, |l.x| <= 0.42
    if (mShape == 4) return fading ? 1.90 : 1.86;
    if (mShape == 5) return 1e30;
    return max(1.0, blob);                     // grain; block corners at 0.99
}

Core coreOf(vec4 s1, vec4 s2, Reach r)
{
    Core k;
    float life = s1.x;
    float ph = s2.y;
    k.age = (1.0 - life) * mLife;
    k.endB = 1.0 - smoothstep(0.0, 0.5, life);
    k.sz = r.sz0 * (1.0 + mExpand * (1.0 - life)) * (1.0 + 0.35 * k.endB);
    k.blurLen = r.spd * lastDt * 0.5 / max(k.sz, 1e-4);
    k.squeezed = mQuant <= 0.5 && r.spd > 1e-4 && mShape != 3 && mShape != 6;
    k.shift = vec2(mFlutA / max(mFlutW, 1e-3) * sin(mFlutW * k.age + ph), 0.0) * r.persp;
    float q = max(k.sz, 0.004);
    k.snap = (floor(r.cp / q) + 0.5) * q;
    k.dir = r.spd > 1e-4 ? r.vP / r.spd : vec2(0.0, mShape == 3 ? -1.0 : 1.0);
    k.mid = vec2(0.0);
    bool fading = k.endB > 0.0;
    if (mShape == 3) {
        // An ellipse stretched along the travel.
        float stretch = 1.0 + 8.0 * mStretch * r.spd + k.blurLen;
        k.radius = k.sz * max(sqrt(stretch * stretch + 1.0), fading ? 1.75 : 0.0);
    } else if (mShape == 6) {
        // A streak from -len to 0.3 len sizes along the travel, below
        // 0.00018 beyond 1.2 sizes across it.
        float len = 1.0 + 14.0 * mStretch * r.spd + k.blurLen;
        k.mid = -k.dir * (0.35 * len * k.sz);
        k.radius = k.sz * max(sqrt(0.4225 * len * len + 1.44), fading ? 0.35 * len + 1.75 : 0.0);
    } else {
        // The squeeze shortens the travel's component by 1 + blurLen.
        k.radius = shapeSupport(fading) * k.sz * (k.squeezed ? 1.0 + k.blurLen : 1.0);
    }
    // Rounding between this and the shading's own numbers.
    k.radius = k.radius * 1.01 + 1e-5;
    return k;
}

// The floor's contact shadow of a piece at aspect-space point P, before
// the life test.
float floorShadow(vec2 P, vec4 s0, Reach r)
{
    float hgt = s0.y - 0.03;
    vec2 sp = vec2(P.x - r.cp.x, 5.0 * (P.y - 0.03));
    return exp(-dot(sp, sp) / max(2.0 * r.sz0 * r.sz0, 1e-6)) * exp(-12.0 * max(hgt, 0.0)) * 0.5;
}
