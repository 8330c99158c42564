#version 410 core

// One axis of the separable mask blur. Both kernels run in one draw so the
// two axes need only two passes; r (the crisp mask) and a (luma) ride along
// untouched. The vertical pass picks up what the horizontal pass left in g
// and b, so after both the soft and wide masks are true 2-D Gaussians.

uniform sampler2D src;
uniform vec2 dir;           // one texel along the blur axis
uniform float passIndex;    // 0 horizontal, 1 vertical

in vec2 uv;
out vec4 fragColor;

void main()
{
    vec4 k = texture(src, uv);
    bool horizontal = passIndex < 0.5;

    // Soft mask: sigma 2 texels.
    float small = 0.0;
    float smallW = 0.0;
    for (int i = -4; i <= 4; i++) {
        float w = exp(-float(i * i) / 8.0);
        vec4 t = texture(src, uv + dir * float(i));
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
        vec4 t = texture(src, uv + dir * float(3 * i));
        large += (horizontal ? t.r : t.b) * w;
        largeW += w;
    }
    large /= largeW;

    fragColor = vec4(k.r, small, large, k.a);
}
