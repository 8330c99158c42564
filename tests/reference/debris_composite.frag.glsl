#version 410 core

// The debris composite in its plain form, kept to check the faster one
// against: every pixel visits every piece (useTiles 0) and runs the whole
// shading of each piece within its reach. The program that includes it
// defines DEBRIS_SHAPE right after the version line.
//
// Below: the shared debris prefix, the reach of a piece, then the composite,
// each as it stood.

// Shared by the debris programs, placed before each of their texts. Every
// random choice comes from h21, so the four state passes of a frame, which
// hash the same piece index and seed, make the same choices.

in vec2 uv;
out vec4 fragColor;

float h21(vec2 p)
{
    vec2 q = fract(p * vec2(123.34, 456.21));
    q += dot(q, q + 45.32);
    return fract(q.x * q.y);
}

float h21(float a, float b) { return h21(vec2(a, b)); }

// Straight colour of a premultiplied texel, or `d` where it is too faint to say.
vec3 unpm(vec4 v, vec3 d) { return v.a > 1e-3 ? v.rgb / v.a : d; }

// Defined everywhere, also for the zero vector.
float angleOf(vec2 v) { return abs(v.x) + abs(v.y) < 1e-20 ? 0.0 : atan(v.y, v.x); }

// By the bits, so no compiler may assume the numbers are finite.
bool finite4(vec4 v)
{
    uvec4 e = floatBitsToUint(v) & uvec4(0x7f800000u);
    return all(notEqual(e, uvec4(0x7f800000u)));
}

// Texel i of a 96 x 1 state texture.
vec4 piece(sampler2D stage, int i) { return texelFetch(stage, ivec2(i, 0), 0); }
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
// Debris composite: the effect's picture with every living piece drawn as
// a small lit object of its material, in front of or behind the body, with
// glows and a floor contact shadow. Drawn over the host's viewport.

uniform sampler2D fxTex;     // the effect's picture (render size)
uniform sampler2D atlasTex;  // current atlas
uniform sampler2D s0Tex, s1Tex, s2Tex, s3Tex;
uniform sampler2D tileTex;   // per screen tile: the pieces that can reach it
uniform float useTiles;      // 0: visit all 96 pieces everywhere
uniform vec2 viewSize;       // host viewport, pixels
uniform float tileSize;      // pixels per tile side
uniform float ptime;
uniform float mLife, mTwinkle, mAdditive, mFlutW;
// One program per shape: a software rasteriser runs every branch of a
// per-pixel choice, so a shape chosen at run time would cost all nine.
const int mShape = DEBRIS_SHAPE;

const vec3 kKeyLight = vec3(-0.4472, 0.6202, 0.6202);

struct Layers {
    vec4 front;
    vec4 back;
    vec3 frontGlow;
    vec3 backGlow;
    vec3 env;  // light from the surroundings
};

vec4 atlasAt(int id, vec2 t)
{
    vec2 tile = vec2(float(id - (id / 12) * 12), float(id / 12));
    return texture(atlasTex, (tile + t) / vec2(12.0, 8.0));
}

vec3 environment()
{
    vec4 s = texture(fxTex, uv + vec2(0.05 / aspect, 0.0)) + texture(fxTex, uv - vec2(0.05 / aspect, 0.0)) +
             texture(fxTex, uv + vec2(0.0, 0.05)) + texture(fxTex, uv - vec2(0.0, 0.05));
    return unpm(s * 0.25, vec3(0.0)) * min(s.a * 0.25 + 0.15, 1.0);
}

// The floor's contact shadow of piece id at P: the darkest wins.
float shadowOf(int id, vec2 P, float shadow)
{
    vec4 s0 = piece(s0Tex, id);
    if (!(s0.y - 0.03 < 0.2) || !(piece(s1Tex, id).x >= 0.001)) return shadow;
    Reach r = reachOf(s0, piece(s2Tex, id), piece(s3Tex, id));
    return max(shadow, floorShadow(P, s0, r));
}

void visit(int id, vec2 P, inout Layers acc)
{
    vec4 s0 = piece(s0Tex, id);
    vec4 s2 = piece(s2Tex, id);
    vec4 s3 = piece(s3Tex, id);
    Reach r = reachOf(s0, s2, s3);
    vec2 dp0 = P - r.cp;
    // Written so that a piece whose numbers are not finite is skipped too.
    if (!(length(dp0) <= r.ext)) return;
    vec4 s1 = piece(s1Tex, id);
    float life = s1.x;
    if (life <= 0.0) return;

    float fi = float(id);
    float age = (1.0 - life) * mLife;
    float ph = s2.y;
    float z = s3.x;
    float endB = 1.0 - smoothstep(0.0, 0.5, life);
    float sz = r.sz0 * (1.0 + mExpand * (1.0 - life)) * (1.0 + 0.35 * endB);
    // A piece that was never given a size draws nothing instead of dividing by zero.
    if (!(sz > 1e-6)) return;

    vec2 dp = dp0;
    float blurLen = r.spd * lastDt * 0.5 / max(sz, 1e-4);
    if (mQuant > 0.5) {
        // It jumps on a grid of its own size.
        float q = max(sz, 0.004);
        dp = P - (floor(r.cp / q) + 0.5) * q;
    } else {
        dp -= vec2(mFlutA / max(mFlutW, 1e-3) * sin(mFlutW * age + ph), 0.0) * r.persp;
        if (r.spd > 1e-4 && mShape != 3 && mShape != 6) {
            // One frame of shutter: squeezed along its travel, reaching further.
            vec2 e = r.vP / r.spd;
            dp -= e * dot(dp, e) * (1.0 - 1.0 / (1.0 + blurLen));
        }
    }

    float a = s1.z;
    float t = s3.z;
    if (mFlutW > 0.0) {
        a += 0.7 * sin(mFlutW * age + 1.3 * ph);
        t += 0.9 * sin(0.7 * mFlutW * age + ph);
    }
    float ct = cos(t);
    // Edge-on pieces get thin; leaves glide mostly face-on.
    float fore = max(abs(ct), mShape == 2 ? 0.38 : 0.2);
    float ca = cos(a), sa = sin(a);
    vec2 l = vec2(ca * dp.x + sa * dp.y, -sa * dp.x + ca * dp.y) / sz;
    vec2 lf = vec2(l.x / fore, l.y);
    vec3 n = normalize(vec3(ca * sin(t), sa * sin(t), ct));
    float dif = abs(dot(n, kKeyLight));
    float backside = ct < 0.0 ? 0.62 : 1.0;
    vec3 env = acc.env;
    vec2 tuv = clamp(lf * 0.5 + 0.5, 0.02, 0.98);

    float m = 0.0;
    vec4 clr = vec4(0.0);
    float emissive = 0.0;
    float thick = 0.0;
    if (mShape == 0) {
        // Torn fragment.
        float th = angleOf(lf);
        float rr = 0.72 + 0.14 * sin(3.0 * th + ph) + 0.08 * sin(5.0 * th + 1.7 * ph);
        float rad = length(lf);
        m = 1.0 - smoothstep(rr - 0.06, rr, rad);
        thick = 0.35 * smoothstep(rr - 0.12 - 0.25 * (1.0 - fore), rr - 0.04, rad);
        clr = atlasAt(id, tuv);
    } else if (mShape == 1) {
        // Cut shard: a polygon of 3 to 5 sides whose cut edge catches light.
        float nn = 3.0 + floor(3.0 * fract(0.37 * ph));
        float th = angleOf(lf) + ph;
        float rp = cos(3.14159 / nn) / cos(mod(th, 6.28318 / nn) - 3.14159 / nn);
        float rad = length(lf);
        m = 1.0 - smoothstep(0.82 * rp - 0.03, 0.82 * rp, rad);
        thick = smoothstep(0.82 * rp - 0.1 - 0.35 * (1.0 - fore), 0.82 * rp - 0.02, rad);
        clr = atlasAt(id, tuv);
        clr.rgb += 0.3 * thick * clr.a;
    } else if (mShape == 2) {
        // Leaf with a midrib.
        float w = 0.42 * pow(max(1.0 - lf.y * lf.y, 0.0), 0.7);
        m = abs(lf.y) > 1.0 ? 0.0 : 1.0 - smoothstep(w - 0.05, w, abs(lf.x));
        thick = 0.25 * smoothstep(w - 0.1, w - 0.02, abs(lf.x));
        clr = atlasAt(id, tuv);
        clr.rgb *= 0.85 + 0.3 * smoothstep(-0.4, 0.4, lf.x);
        clr.rgb += vec3(0.12, 0.14, 0.05) * exp(-90.0 * lf.x * lf.x) * clr.a;
    } else if (mShape == 3) {
        // Drop: a clear sphere stretched along its travel, its rim reflecting the room.
        vec2 e = r.spd > 1e-4 ? r.vP / r.spd : vec2(0.0, -1.0);
        vec2 q = vec2(dot(dp, e), e.x * dp.y - e.y * dp.x) / sz;
        q.x /= 1.0 + 8.0 * mStretch * r.spd + blurLen;
        float rad = length(q);
        m = 1.0 - smoothstep(0.85, 1.0, rad);
        vec3 body = unpm(atlasAt(id, vec2(0.5)), vec3(0.6));
        vec3 nd = vec3(0.9 * q.x, 0.9 * q.y, sqrt(max(1.0 - 0.81 * dot(q, q), 0.0)));
        float fr = pow(1.0 - nd.z, 3.0);
        vec3 col = mix(1.05 * body + 0.08, env + 0.6 * body + 0.25, fr);
        col += 1.6 * pow(max(dot(reflect(-kKeyLight, nd), vec3(0.0, 0.0, 1.0)), 0.0), 50.0);
        clr = vec4(col, 0.85 + 0.15 * fr);
    } else if (mShape == 4) {
        // Gas puff: three soft rolling lobes.
        float rot = age * (0.6 + 0.4 * fract(ph));
        vec2 o1 = 0.45 * vec2(cos(ph + rot), sin(ph + rot));
        vec2 o2 = 0.4 * vec2(cos(1.7 * ph - rot), sin(1.7 * ph - rot));
        float rad = length(l);
        m = 0.32 * (exp(-2.2 * rad * rad) + 0.7 * exp(-3.0 * dot(l - o1, l - o1)) +
                    0.6 * exp(-3.5 * dot(l - o2, l - o2)));
        clr = vec4(unpm(atlasAt(id, clamp(0.15 * l + 0.5, 0.02, 0.98)), vec3(0.5)), 1.0);
        emissive = mAdditive;
    } else if (mShape == 5) {
        // Glint: a core with a four-pointed star.
        float rad = length(l);
        float tw = 0.55 + 0.45 * sin(ptime * (14.0 + 10.0 * fract(ph)) + 5.0 * ph);
        m = (exp(-14.0 * rad * rad) + 0.5 * (exp(-22.0 * abs(l.x)) * exp(-1.5 * l.y * l.y) +
                                            exp(-22.0 * abs(l.y)) * exp(-1.5 * l.x * l.x))) *
            mix(1.0, tw, mTwinkle);
        clr = vec4(1.6 * mix(unpm(atlasAt(id, vec2(0.5)), vec3(1.0)), vec3(1.0), 0.35), 1.0);
        emissive = 1.0;
    } else if (mShape == 6) {
        // Spark streak, white through orange to red as it cools.
        vec2 e = r.spd > 1e-4 ? r.vP / r.spd : vec2(0.0, 1.0);
        vec2 q = vec2(dot(dp, e), e.x * dp.y - e.y * dp.x) / sz;
        float len = 1.0 + 14.0 * mStretch * r.spd + blurLen;
        float along = clamp(q.x / len, -1.0, 0.3);
        m = exp(-6.0 * q.y * q.y) * smoothstep(-1.0, -0.2, along) *
            (1.0 - smoothstep(0.0, 0.3, q.x / len)) *
            mix(1.0, 0.7 + 0.3 * sin(30.0 * ptime + 7.0 * ph), mTwinkle);
        float cool = smoothstep(0.0, 1.0, age / max(mLife, 1e-3));
        vec3 hot = 1.8 * mix(unpm(atlasAt(id, vec2(0.5)), vec3(1.0, 0.7, 0.3)), vec3(1.0, 0.95, 0.8), 0.4);
        clr = vec4(mix(hot, vec3(1.0, 0.35, 0.08), 0.6 * cool), 1.0);
        emissive = 1.0;
    } else if (mShape == 7) {
        // Round grain.
        m = 1.0 - smoothstep(0.7, 1.0, length(l));
        clr = vec4(unpm(atlasAt(id, vec2(0.5)), vec3(0.7)) * (0.8 + 0.4 * h21(fi, 3.0)), 1.0);
    } else {
        // Pixel block that drops out and returns, re-drawn 15 times a second.
        if (h21(fi, floor(15.0 * ptime)) < 0.18) return;
        vec2 lq = dp / sz;
        float mx = max(abs(lq.x), abs(lq.y));
        m = mx <= 0.7 ? 1.0 : 0.0;
        thick = mx >= 0.55 ? 0.4 : 0.0;
        clr = atlasAt(id, clamp(0.5 * lq + 0.5, 0.02, 0.98));
    }

    if (emissive < 0.5 && mShape != 3) {
        // Lit like a small object in the room, with light bounced up from the floor.
        vec3 alb = unpm(clr, vec3(0.5));
        float nearFloor = exp(-10.0 * max(s0.y - 0.03, 0.0));
        vec3 floorBounce = unpm(texture(fxTex, vec2(uv.x, 0.04)), env) * 0.25 * nearFloor;
        vec3 col = alb * (0.34 + 0.8 * dif) * backside + 0.45 * env * alb + floorBounce * alb;
        col = mix(col, 0.55 * col, thick);  // the side is in shade
        if (mShape == 1 || mShape == 8)
            col += 0.8 * pow(max(dot(reflect(-kKeyLight, n), vec3(0.0, 0.0, 1.0)), 0.0), 40.0);
        clr = vec4(min(col, vec3(1.0)) * clr.a, clr.a);
    }
    clr.rgb *= 0.72 + 0.56 * fract(3.17 * ph);

    if (mShape == 4) m /= pow(1.0 + mExpand * (1.0 - life), 2.0);  // keeps its mass as it grows
    if (mShape == 5) m += 0.18 / (1.0 + 10.0 * dot(l, l));        // inverse-square halo

    // Edges soften into a blur while it fades.
    float blob = 0.85 * exp(-1.6 * dot(lf, lf));
    m = mix(m, min(m, blob) + 0.35 * blob, endB) * (1.0 - 0.85 * endB);
    // Near and far pieces a touch out of focus; far ones hazier.
    m *= 1.0 - 0.35 * clamp(0.35 * abs(z), 0.0, 0.6);
    if (z > 0.0) clr.rgb *= 1.0 - clamp(0.18 * z, 0.0, 0.45);
    m *= smoothstep(0.0, 0.3, life) / (1.0 + 0.3 * blurLen);
    if (m <= 0.001) return;

    bool front = z < -0.05;
    if (emissive > 0.0) {
        vec3 glow = clr.rgb * m * emissive;
        if (front) acc.frontGlow += glow; else acc.backGlow += glow;
        clr *= 1.0 - emissive;
    }
    clr *= m;
    // A later piece lies over an earlier one.
    if (front) acc.front = clr + acc.front * (1.0 - min(clr.a, 1.0));
    else acc.back = clr + acc.back * (1.0 - min(clr.a, 1.0));
}

void main()
{
    vec4 f = texture(fxTex, uv);
    vec2 P = vec2(uv.x * aspect, uv.y);
    Layers acc = Layers(vec4(0.0), vec4(0.0), vec3(0.0), vec3(0.0), vec3(0.0));
    float shadow = 0.0;
    bool floorStrip = uv.y < 0.08;

    if (useTiles > 0.5) {
        // Texel 2x of a tile row lists the pieces that reach the tile, 2x + 1
        // those whose shadow shows in it.
        ivec2 tile = ivec2(floor(uv * viewSize / tileSize));
        uvec4 reach = uvec4(texelFetch(tileTex, ivec2(2 * tile.x, tile.y), 0));
        if (any(notEqual(reach, uvec4(0u)))) acc.env = environment();
        for (int c = 0; c < 4; ++c) {
            uint bits = reach[c];
            while (bits != 0u) {
                int k = findLSB(bits);
                bits &= bits - 1u;
                visit(24 * c + k, P, acc);
            }
        }
        if (floorStrip) {
            uvec4 shadows = uvec4(texelFetch(tileTex, ivec2(2 * tile.x + 1, tile.y), 0));
            for (int c = 0; c < 4; ++c) {
                uint bits = shadows[c];
                while (bits != 0u) {
                    int k = findLSB(bits);
                    bits &= bits - 1u;
                    shadow = shadowOf(24 * c + k, P, shadow);
                }
            }
        }
    } else {
        acc.env = environment();
        for (int i = 0; i < 96; ++i) visit(i, P, acc);
        if (floorStrip)
            for (int i = 0; i < 96; ++i) shadow = shadowOf(i, P, shadow);
    }

    vec4 gB = vec4(acc.backGlow, clamp(max(acc.backGlow.r, max(acc.backGlow.g, acc.backGlow.b)), 0.0, 1.0));
    vec4 gF = vec4(acc.frontGlow, clamp(max(acc.frontGlow.r, max(acc.frontGlow.g, acc.frontGlow.b)), 0.0, 1.0));
    vec4 behind = acc.back + gB * (1.0 - acc.back.a);
    behind += vec4(0.0, 0.0, 0.0, shadow) * (1.0 - behind.a);
    // The effect's picture lies over everything behind the body.
    vec4 res = f + behind * (1.0 - f.a);
    vec4 infront = acc.front + gF * (1.0 - acc.front.a);
    vec4 o = infront + res * (1.0 - infront.a);
    // Always valid premultiplied colour, also where a sum ran to infinity or NaN.
    if (!finite4(o)) o = vec4(0.0);
    float alpha = clamp(o.a, 0.0, 1.0);
    fragColor = vec4(clamp(o.rgb, vec3(0.0), vec3(alpha)), alpha);
}
