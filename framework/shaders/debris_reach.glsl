// Where a piece is drawn and how far from its centre it can colour a pixel,
// in aspect space (frame heights, y up). Shared by the render pass and the
// tile pass, so a tile lists exactly the pieces the render pass would not
// skip there.

uniform float aspect;
uniform float lastDt;
uniform float mStretch, mExpand, mFlutA, mQuant;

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

// The floor's contact shadow of a piece at aspect-space point P, before
// the life test.
float floorShadow(vec2 P, vec4 s0, Reach r)
{
    float hgt = s0.y - 0.03;
    vec2 sp = vec2(P.x - r.cp.x, 5.0 * (P.y - 0.03));
    return exp(-dot(sp, sp) / max(2.0 * r.sz0 * r.sz0, 1e-6)) * exp(-12.0 * max(hgt, 0.0)) * 0.5;
}
