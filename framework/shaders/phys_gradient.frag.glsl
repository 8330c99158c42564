#version 410 core

// The fine signal's optical-flow differences, written once per field texel
// so the flow's window reads one texel per tap instead of six: the spatial
// gradient of the signal and its change since the previous frame. Differences are linear, so
// sampling this texture between texel centres equals differencing samples
// taken there. The target is larger than the field by an apron on every
// side, so taps beyond the field's border read what the signal's clamped
// samples give there.

uniform sampler2D fieldTex;  // stabilised mask field: g soft mask, a luma
uniform sampler2D physVTex;  // previous spring state: b the fine signal
uniform vec2 fieldTexel;
uniform float apron;         // texels on each side of the field

out vec4 fragColor;

// Mostly the soft mask; a quarter of the luma gives the flow texture to hold
// on to inside a uniformly keyed body.
float sig(vec2 q)
{
    vec4 f = texture(fieldTex, q);
    return 0.75 * f.g + 0.25 * f.a;
}

float prevSig(vec2 q) { return texture(physVTex, q).b; }

void main()
{
    // This texel's centre in field coordinates (outside 0..1 in the apron).
    vec2 q = (gl_FragCoord.xy - apron) * fieldTexel;
    vec2 e = fieldTexel;
    float gx = (sig(q + vec2(e.x, 0.0)) - sig(q - vec2(e.x, 0.0))) / (2.0 * e.x);
    float gy = (sig(q + vec2(0.0, e.y)) - sig(q - vec2(0.0, e.y))) / (2.0 * e.y);
    fragColor = vec4(gx, gy, sig(q) - prevSig(q), 0.0);
}
