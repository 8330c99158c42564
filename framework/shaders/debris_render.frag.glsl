// Debris composite: the effect's picture with every living piece drawn as
// a small lit object of its material, in front of or behind the body, with
// glows and a floor contact shadow. Drawn over the host's viewport.
//
// A pixel pays for a piece in steps, each only where the one before left
// the piece possible: its reach, the disc its coverage can fill, its
// coverage, and only then its colour and light.

uniform sampler2D fxTex;     // the effect's picture (render size)
uniform sampler2D atlasTex;  // current atlas
uniform sampler2D s0Tex, s1Tex, s2Tex, s3Tex;
uniform sampler2D tileTex;   // per screen tile: the pieces that can reach it
uniform float useTiles;      // 0: visit all 96 pieces everywhere
uniform vec2 viewSize;       // host viewport, pixels
uniform float tileSize;      // pixels per tile side
uniform float ptime;
uniform float mTwinkle, mAdditive;

const vec3 kKeyLight = vec3(-0.4472, 0.6202, 0.6202);

struct Layers {
    vec4 front;
    vec4 back;
    vec3 frontGlow;
    vec3 backGlow;
    // The same for every piece at this pixel.
    vec3 env;    // light from the surroundings
    vec3 ground;  // the picture's floor below the pixel, straight
};

vec4 atlasAt(int id, vec2 t)
{
    vec2 tile = vec2(float(id - (id / 12) * 12), float(id / 12));
    return texture(atlasTex, (tile + t) / vec2(12.0, 8.0));
}

void light(inout Layers acc)
{
    vec4 s = texture(fxTex, uv + vec2(0.05 / aspect, 0.0)) + texture(fxTex, uv - vec2(0.05 / aspect, 0.0)) +
             texture(fxTex, uv + vec2(0.0, 0.05)) + texture(fxTex, uv - vec2(0.0, 0.05));
    acc.env = unpm(s * 0.25, vec3(0.0)) * min(s.a * 0.25 + 0.15, 1.0);
    acc.ground = unpm(texture(fxTex, vec2(uv.x, 0.04)), acc.env);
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
    float ph = s2.y;
    float z = s3.x;
    Core k = coreOf(s1, s2, r);
    float sz = k.sz;
    // A piece that was never given a size draws nothing instead of dividing by zero.
    if (!(sz > 1e-6)) return;
    // Pixel blocks drop out and return, re-drawn 15 times a second.
    if (mShape == 8 && h21(fi, floor(15.0 * ptime)) < 0.18) return;

    // It jumps on a grid of its own size, or flutters.
    vec2 dp = mQuant > 0.5 ? P - k.snap : dp0 - k.shift;
    if (!(length(dp - k.mid) <= k.radius)) return;
    if (k.squeezed) {
        // One frame of shutter: squeezed along its travel, reaching further.
        vec2 e = r.vP / r.spd;
        dp -= e * dot(dp, e) * (1.0 - 1.0 / (1.0 + k.blurLen));
    }

    float a = s1.z;
    float t = s3.z;
    if (mFlutW > 0.0) {
        a += 0.7 * sin(mFlutW * k.age + 1.3 * ph);
        t += 0.9 * sin(0.7 * mFlutW * k.age + ph);
    }
    float ct = cos(t);
    // Edge-on pieces get thin; leaves glide mostly face-on.
    float fore = max(abs(ct), mShape == 2 ? 0.38 : 0.2);
    float ca = cos(a), sa = sin(a);
    vec2 l = vec2(ca * dp.x + sa * dp.y, -sa * dp.x + ca * dp.y) / sz;
    vec2 lf = vec2(l.x / fore, l.y);

    // Coverage first: the colour is made only where it shows.
    float m = 0.0;
    float thick = 0.0;
    vec2 q = vec2(dot(dp, k.dir), k.dir.x * dp.y - k.dir.y * dp.x) / sz;  // drops and sparks
    if (mShape == 0) {
        // Torn fragment.
        float th = angleOf(lf);
        float rr = 0.72 + 0.14 * sin(3.0 * th + ph) + 0.08 * sin(5.0 * th + 1.7 * ph);
        float rad = length(lf);
        m = 1.0 - smoothstep(rr - 0.06, rr, rad);
        thick = 0.35 * smoothstep(rr - 0.12 - 0.25 * (1.0 - fore), rr - 0.04, rad);
    } else if (mShape == 1) {
        // Cut shard: a polygon of 3 to 5 sides.
        float nn = 3.0 + floor(3.0 * fract(0.37 * ph));
        float th = angleOf(lf) + ph;
        float rp = cos(3.14159 / nn) / cos(mod(th, 6.28318 / nn) - 3.14159 / nn);
        float rad = length(lf);
        m = 1.0 - smoothstep(0.82 * rp - 0.03, 0.82 * rp, rad);
        thick = smoothstep(0.82 * rp - 0.1 - 0.35 * (1.0 - fore), 0.82 * rp - 0.02, rad);
    } else if (mShape == 2) {
        // Leaf.
        float w = 0.42 * pow(max(1.0 - lf.y * lf.y, 0.0), 0.7);
        m = abs(lf.y) > 1.0 ? 0.0 : 1.0 - smoothstep(w - 0.05, w, abs(lf.x));
        thick = 0.25 * smoothstep(w - 0.1, w - 0.02, abs(lf.x));
    } else if (mShape == 3) {
        // Drop: a sphere stretched along its travel.
        q.x /= 1.0 + 8.0 * mStretch * r.spd + k.blurLen;
        m = 1.0 - smoothstep(0.85, 1.0, length(q));
    } else if (mShape == 4) {
        // Gas puff: three soft rolling lobes.
        float rot = k.age * (0.6 + 0.4 * fract(ph));
        vec2 o1 = 0.45 * vec2(cos(ph + rot), sin(ph + rot));
        vec2 o2 = 0.4 * vec2(cos(1.7 * ph - rot), sin(1.7 * ph - rot));
        float rad = length(l);
        m = 0.32 * (exp(-2.2 * rad * rad) + 0.7 * exp(-3.0 * dot(l - o1, l - o1)) +
                    0.6 * exp(-3.5 * dot(l - o2, l - o2)));
        m /= pow(1.0 + mExpand * (1.0 - life), 2.0);  // keeps its mass as it grows
    } else if (mShape == 5) {
        // Glint: a core with a four-pointed star and an inverse-square halo.
        float rad = length(l);
        float tw = 0.55 + 0.45 * sin(ptime * (14.0 + 10.0 * fract(ph)) + 5.0 * ph);
        m = (exp(-14.0 * rad * rad) + 0.5 * (exp(-22.0 * abs(l.x)) * exp(-1.5 * l.y * l.y) +
                                            exp(-22.0 * abs(l.y)) * exp(-1.5 * l.x * l.x))) *
            mix(1.0, tw, mTwinkle);
        m += 0.18 / (1.0 + 10.0 * dot(l, l));
    } else if (mShape == 6) {
        // Spark streak.
        float len = 1.0 + 14.0 * mStretch * r.spd + k.blurLen;
        float along = clamp(q.x / len, -1.0, 0.3);
        m = exp(-6.0 * q.y * q.y) * smoothstep(-1.0, -0.2, along) *
            (1.0 - smoothstep(0.0, 0.3, q.x / len)) *
            mix(1.0, 0.7 + 0.3 * sin(30.0 * ptime + 7.0 * ph), mTwinkle);
    } else if (mShape == 7) {
        // Round grain.
        m = 1.0 - smoothstep(0.7, 1.0, length(l));
    } else {
        // Pixel block.
        vec2 lq = dp / sz;
        float mx = max(abs(lq.x), abs(lq.y));
        m = mx <= 0.7 ? 1.0 : 0.0;
        thick = mx >= 0.55 ? 0.4 : 0.0;
    }
    // Edges soften into a blur while it fades.
    float blob = 0.85 * exp(-1.6 * dot(lf, lf));
    m = mix(m, min(m, blob) + 0.35 * blob, k.endB) * (1.0 - 0.85 * k.endB);
    // Near and far pieces a touch out of focus.
    m *= 1.0 - 0.35 * clamp(0.35 * abs(z), 0.0, 0.6);
    m *= smoothstep(0.0, 0.3, life) / (1.0 + 0.3 * k.blurLen);
    if (m <= 0.001) return;

    // Colour, premultiplied unless said.
    vec3 env = acc.env;
    vec2 tuv = clamp(lf * 0.5 + 0.5, 0.02, 0.98);
    vec4 clr;
    float emissive = 0.0;
    if (mShape == 0) {
        clr = atlasAt(id, tuv);
    } else if (mShape == 1) {
        clr = atlasAt(id, tuv);
        clr.rgb += 0.3 * thick * clr.a;  // the cut edge catches light
    } else if (mShape == 2) {
        clr = atlasAt(id, tuv);
        clr.rgb *= 0.85 + 0.3 * smoothstep(-0.4, 0.4, lf.x);
        clr.rgb += vec3(0.12, 0.14, 0.05) * exp(-90.0 * lf.x * lf.x) * clr.a;  // the midrib
    } else if (mShape == 3) {
        // Clear body, its rim reflecting the room; the colour not multiplied by its alpha.
        vec3 body = unpm(atlasAt(id, vec2(0.5)), vec3(0.6));
        vec3 nd = vec3(0.9 * q.x, 0.9 * q.y, sqrt(max(1.0 - 0.81 * dot(q, q), 0.0)));
        float fr = pow(1.0 - nd.z, 3.0);
        vec3 col = mix(1.05 * body + 0.08, env + 0.6 * body + 0.25, fr);
        col += 1.6 * pow(max(dot(reflect(-kKeyLight, nd), vec3(0.0, 0.0, 1.0)), 0.0), 50.0);
        clr = vec4(col, 0.85 + 0.15 * fr);
    } else if (mShape == 4) {
        clr = vec4(unpm(atlasAt(id, clamp(0.15 * l + 0.5, 0.02, 0.98)), vec3(0.5)), 1.0);
        emissive = mAdditive;
    } else if (mShape == 5) {
        clr = vec4(1.6 * mix(unpm(atlasAt(id, vec2(0.5)), vec3(1.0)), vec3(1.0), 0.35), 1.0);
        emissive = 1.0;
    } else if (mShape == 6) {
        // White through orange to red as it cools.
        float cool = smoothstep(0.0, 1.0, k.age / max(mLife, 1e-3));
        vec3 hot = 1.8 * mix(unpm(atlasAt(id, vec2(0.5)), vec3(1.0, 0.7, 0.3)), vec3(1.0, 0.95, 0.8), 0.4);
        clr = vec4(mix(hot, vec3(1.0, 0.35, 0.08), 0.6 * cool), 1.0);
        emissive = 1.0;
    } else if (mShape == 7) {
        clr = vec4(unpm(atlasAt(id, vec2(0.5)), vec3(0.7)) * (0.8 + 0.4 * h21(fi, 3.0)), 1.0);
    } else {
        clr = atlasAt(id, clamp(0.5 * (dp / sz) + 0.5, 0.02, 0.98));
    }

    if (emissive < 0.5 && mShape != 3) {
        // Lit like a small object in the room, with light bounced up from the floor.
        vec3 n = normalize(vec3(ca * sin(t), sa * sin(t), ct));
        float dif = abs(dot(n, kKeyLight));
        float backside = ct < 0.0 ? 0.62 : 1.0;
        vec3 alb = unpm(clr, vec3(0.5));
        float nearFloor = exp(-10.0 * max(s0.y - 0.03, 0.0));
        vec3 floorBounce = acc.ground * 0.25 * nearFloor;
        vec3 col = alb * (0.34 + 0.8 * dif) * backside + 0.45 * env * alb + floorBounce * alb;
        col = mix(col, 0.55 * col, thick);  // the side is in shade
        if (mShape == 1 || mShape == 8)
            col += 0.8 * pow(max(dot(reflect(-kKeyLight, n), vec3(0.0, 0.0, 1.0)), 0.0), 40.0);
        clr = vec4(min(col, vec3(1.0)) * clr.a, clr.a);
    }
    clr.rgb *= 0.72 + 0.56 * fract(3.17 * ph);
    // Far pieces are hazier and dimmer.
    if (z > 0.0) clr.rgb *= 1.0 - clamp(0.18 * z, 0.0, 0.45);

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

// The pieces that can reach this pixel and those whose floor shadow can
// show in it, 24 to a word: texels 2x and 2x + 1 of the tile's row, or all.
void listsHere(out uvec4 reach, out uvec4 shadows)
{
    ivec2 tile = ivec2(floor(uv * viewSize / tileSize));
    uvec4 every = uvec4(0xffffffu);
    reach = useTiles > 0.5 ? uvec4(texelFetch(tileTex, ivec2(2 * tile.x, tile.y), 0)) : every;
    shadows = useTiles > 0.5 ? uvec4(texelFetch(tileTex, ivec2(2 * tile.x + 1, tile.y), 0)) : every;
    if (!(uv.y < 0.08)) shadows = uvec4(0u);
}

// Always valid premultiplied colour, also where a sum ran to infinity or NaN.
vec4 validPremultiplied(vec4 o)
{
    if (!finite4(o)) o = vec4(0.0);
    float alpha = clamp(o.a, 0.0, 1.0);
    return vec4(clamp(o.rgb, vec3(0.0), vec3(alpha)), alpha);
}

#ifdef DEBRIS_PICTURE
// Drawn over the whole viewport first: the picture with the final clamp,
// which is the composite wherever nothing is listed; the tiles where
// something is are drawn over it.
void main()
{
    fragColor = validPremultiplied(texture(fxTex, uv));
}
#else
void main()
{
    uvec4 reach, shadows;
    listsHere(reach, shadows);
    uvec4 todo = reach | shadows;

    vec4 f = texture(fxTex, uv);
    vec2 P = vec2(uv.x * aspect, uv.y);
    Layers acc = Layers(vec4(0.0), vec4(0.0), vec3(0.0), vec3(0.0), vec3(0.0), vec3(0.0));
    light(acc);
    float shadow = 0.0;
    // One pass over both lists in index order. A software rasteriser runs
    // every branch of a program and a loop's body for as many turns as the
    // busiest of a block of pixels needs: the turns are the listed pieces.
    do {
        int c = todo.x != 0u ? 0 : todo.y != 0u ? 1 : todo.z != 0u ? 2 : 3;
        uint bits = todo[c];
        uint bit = bits & (0u - bits);
        todo[c] = bits ^ bit;
        int id = 24 * c + findLSB(bit);
        if ((reach[c] & bit) != 0u) visit(id, P, acc);
        if ((shadows[c] & bit) != 0u) shadow = shadowOf(id, P, shadow);
    } while (todo != uvec4(0u));

    vec4 gB = vec4(acc.backGlow, clamp(max(acc.backGlow.r, max(acc.backGlow.g, acc.backGlow.b)), 0.0, 1.0));
    vec4 gF = vec4(acc.frontGlow, clamp(max(acc.frontGlow.r, max(acc.frontGlow.g, acc.frontGlow.b)), 0.0, 1.0));
    vec4 behind = acc.back + gB * (1.0 - acc.back.a);
    behind += vec4(0.0, 0.0, 0.0, shadow) * (1.0 - behind.a);
    // The effect's picture lies over everything behind the body.
    vec4 res = f + behind * (1.0 - f.a);
    vec4 infront = acc.front + gF * (1.0 - acc.front.a);
    fragColor = validPremultiplied(infront + res * (1.0 - infront.a));
}
#endif
