#version 410 core

// The optical flow's differences, written once per field texel so the flow's
// windows read one texel per tap instead of four to six: for each of the two
// signals the spatial gradient and the change since the previous frame.
// Differences are linear, so sampling these textures between texel centres
// equals differencing samples taken there. The targets are larger than the
// field by an apron on every side, so taps beyond the field's border read
// what the signals' clamped samples give there. A third target carries what
// the velocity's neighbour spread reads, laid out the same way.

uniform sampler2D fieldTex;  // stabilised mask field: g soft mask, b wide mask, a luma
uniform sampler2D physTex;   // previous rg velocity
uniform sampler2D physVTex;  // previous spring state: b fine signal, a wide mask
uniform vec2 fieldTexel;
uniform int apron;           // texels on each side of the field

layout(location = 0) out vec4 fineOut;
layout(location = 1) out vec4 wideOut;
layout(location = 2) out vec4 neighbourOut;

ivec2 fieldLast;

// Every read falls on a texel centre; beyond the field it is the border
// texel, as the clamped filtered read there would give.
vec4 at(sampler2D field, ivec2 p) { return texelFetch(field, clamp(p, ivec2(0), fieldLast), 0); }

// Mostly the soft mask; a quarter of the luma gives the flow texture to hold
// on to inside a uniformly keyed body.
float fineSig(vec4 f) { return 0.75 * f.g + 0.25 * f.a; }
float fineSig(ivec2 p) { return fineSig(at(fieldTex, p)); }

void main()
{
    fieldLast = textureSize(fieldTex, 0) - 1;
    // This texel in field texels (outside the field in the apron).
    ivec2 p = ivec2(gl_FragCoord.xy) - apron;
    ivec2 dx = ivec2(1, 0), dy = ivec2(0, 1);
    vec2 e = fieldTexel;
    vec4 F = at(fieldTex, p);
    vec4 V = at(physVTex, p);
    // The fine signal: central differences over one texel.
    float gx = (fineSig(p + dx) - fineSig(p - dx)) / (2.0 * e.x);
    float gy = (fineSig(p + dy) - fineSig(p - dy)) / (2.0 * e.y);
    fineOut = vec4(gx, gy, fineSig(F) - V.b, 0.0);
    // The wide mask's smooth slope needs only one-sided differences, over two
    // texels.
    float wx = (at(fieldTex, p + 2 * dx).b - F.b) / (2.0 * e.x);
    float wy = (at(fieldTex, p + 2 * dy).b - F.b) / (2.0 * e.y);
    wideOut = vec4(wx, wy, F.b - V.a, 0.0);
    neighbourOut = vec4(at(physTex, p).rg, F.g, 0.0);
}
