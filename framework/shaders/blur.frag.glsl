#version 410 core

// One axis of the separable mask blur. Both kernels run in one draw so the
// two axes need only two passes; r (the crisp mask) and a (luma) ride along
// untouched. The vertical pass picks up what the horizontal pass left in g
// and b, so after both the soft and wide masks are true 2-D Gaussians.
// Every tap falls on a texel centre, so it is read as a texel: the same
// value a filtered read gives there, at about half the cost on a software
// renderer.

uniform sampler2D src;
uniform ivec2 axis;         // one texel along the blur axis: (1, 0) or (0, 1)

out vec4 fragColor;

void main()
{
    ivec2 p = ivec2(gl_FragCoord.xy);
    ivec2 last = textureSize(src, 0) - 1;
    vec4 k = texelFetch(src, p, 0);
    bool horizontal = axis.x != 0;

    // Soft mask: sigma 2 texels.
    float small = 0.0;
    float smallW = 0.0;
    for (int i = -4; i <= 4; i++) {
        float w = exp(-float(i * i) / 8.0);
        // Beyond the border the border texel, as a clamped read gives.
        vec4 t = texelFetch(src, clamp(p + axis * i, ivec2(0), last), 0);
        small += (horizontal ? t.r : t.g) * w;
        smallW += w;
    }
    small /= smallW;

    // Wide mask: a 3-texel stride reaches sigma 12 texels with only 15 taps;
    // the mask is already smooth at that scale, so the gaps do not alias.
    float large = 0.0;
    float largeW = 0.0;
    for (int i = -7; i <= 7; i++) {
        float w = exp(-float(i * i) / 32.0);
        vec4 t = texelFetch(src, clamp(p + axis * (3 * i), ivec2(0), last), 0);
        large += (horizontal ? t.r : t.b) * w;
        largeW += w;
    }
    large /= largeW;

    fragColor = vec4(k.r, small, large, k.a);
}
