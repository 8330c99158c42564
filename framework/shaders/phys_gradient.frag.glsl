#version 410 core

// The optical flow's differences, written once per field texel so the flow's
// windows read one texel per tap instead of four to six: for each of the two
// signals the spatial gradient and the change since the previous frame.
// Differences are linear, so sampling these textures between texel centres
// equals differencing samples taken there. The targets are larger than the
// field by an apron on every side, so taps beyond the field's border read
// what the signals' clamped samples give there.

uniform sampler2D fieldTex;  // stabilised mask field: g soft mask, b wide mask, a luma
uniform sampler2D physVTex;  // previous spring state: b fine signal, a wide mask
uniform vec2 fieldTexel;
uniform float apron;         // texels on each side of the field

layout(location = 0) out vec4 fineOut;
layout(location = 1) out vec4 wideOut;

// Mostly the soft mask; a quarter of the luma gives the flow texture to hold
// on to inside a uniformly keyed body.
float fineSig(vec4 f) { return 0.75 * f.g + 0.25 * f.a; }
float fineSig(vec2 q) { return fineSig(texture(fieldTex, q)); }

void main()
{
    // This texel's centre in field coordinates (outside 0..1 in the apron).
    vec2 q = (gl_FragCoord.xy - apron) * fieldTexel;
    vec2 e = fieldTexel;
    vec4 F = texture(fieldTex, q);
    vec4 V = texture(physVTex, q);
    // The fine signal: central differences over one texel.
    float gx = (fineSig(q + vec2(e.x, 0.0)) - fineSig(q - vec2(e.x, 0.0))) / (2.0 * e.x);
    float gy = (fineSig(q + vec2(0.0, e.y)) - fineSig(q - vec2(0.0, e.y))) / (2.0 * e.y);
    fineOut = vec4(gx, gy, fineSig(F) - V.b, 0.0);
    // The wide mask's smooth slope needs only one-sided differences, over two
    // texels.
    float wx = (texture(fieldTex, q + vec2(2.0 * e.x, 0.0)).b - F.b) / (2.0 * e.x);
    float wy = (texture(fieldTex, q + vec2(0.0, 2.0 * e.y)).b - F.b) / (2.0 * e.y);
    wideOut = vec4(wx, wy, F.b - V.a, 0.0);
}
