// Per screen tile, the pieces the render pass would not skip there: at
// texel 2x of a tile row those that can colour a pixel of the tile, at 2x + 1
// those whose floor contact shadow is visible in it. 96 bits as four whole
// numbers below 2^24, which RGBA32F holds exactly; the render pass then
// visits only these, in index order, so its picture is the one of a pass
// that visits all 96.

uniform sampler2D boundsTex;  // per piece: reach, coverage disc, shadow
uniform vec2 viewSize;  // host viewport, pixels
uniform float tileSize;

// Distance from x to the interval [lo, hi].
float outside(float x, float lo, float hi) { return max(max(lo - x, x - hi), 0.0); }

void main()
{
    vec2 tile = vec2(floor(gl_FragCoord.x * 0.5), floor(gl_FragCoord.y));
    bool shadowList = fract(gl_FragCoord.x * 0.5) > 0.25;
    vec2 lo = tile * tileSize / viewSize;
    vec2 hi = min((tile + 1.0) * tileSize, viewSize) / viewSize;
    // The tile's uv box in aspect space.
    vec2 boxLo = vec2(lo.x * aspect, lo.y);
    vec2 boxHi = vec2(hi.x * aspect, hi.y);

    uint lists[4] = uint[4](0u, 0u, 0u, 0u);
    for (int i = 0; i < 96; ++i) {
        vec4 reach = texelFetch(boundsTex, ivec2(i, 0), 0);
        vec4 core = texelFetch(boundsTex, ivec2(i, 1), 0);
        bool wanted;
        if (shadowList) {
            // The strongest shadow anywhere in the tile's floor strip; one
            // below 1e-4 changes no 8-bit output.
            vec2 nearest = vec2(clamp(reach.x, boxLo.x, boxHi.x), clamp(0.03, boxLo.y, min(boxHi.y, 0.08)));
            vec2 sp = vec2(nearest.x - reach.x, 5.0 * (nearest.y - 0.03));
            wanted = lo.y < 0.08 && reach.w * exp(-dot(sp, sp) / core.w) > 1e-4;
        } else {
            // Within the reach and within the disc its coverage can fill; a
            // small margin absorbs rounding between these tests and the render pass's.
            vec2 d = vec2(outside(reach.x, boxLo.x, boxHi.x), outside(reach.y, boxLo.y, boxHi.y));
            vec2 dc = vec2(outside(core.x, boxLo.x, boxHi.x), outside(core.y, boxLo.y, boxHi.y));
            wanted = length(d) <= reach.z * 1.0001 + 1e-5 && length(dc) <= core.z * 1.0001 + 1e-5;
        }
        if (wanted) lists[i / 24] |= 1u << uint(i - (i / 24) * 24);
    }
    fragColor = vec4(float(lists[0]), float(lists[1]), float(lists[2]), float(lists[3]));
}
