#version 410 core

// Downsamples the picture onto the field grid. Four taps a quarter texel off
// centre let linear filtering average a neighbourhood of the full-size picture
// instead of point-sampling it, so thin edges do not flicker on the coarse grid.

uniform sampler2D inputTexture;
uniform vec2 maxUV;
uniform vec2 fieldTexel;
uniform float maskMode;     // 0 alpha, 1 luma key, 2 whole frame
uniform float lumaKey;

in vec2 uv;
out vec4 fragColor;

float luma(vec3 c) { return dot(c, vec3(0.299, 0.587, 0.114)); }

void main()
{
    vec2 o = fieldTexel * 0.25;
    vec2 taps[4] = vec2[4](vec2(-o.x, -o.y), vec2(o.x, -o.y), vec2(-o.x, o.y), vec2(o.x, o.y));
    int mode = int(maskMode + 0.5);
    float mSum = 0.0;
    float ySum = 0.0;
    for (int k = 0; k < 4; k++) {
        // The host picture may sit inside a larger texture: never read past it.
        vec4 t = texture(inputTexture, clamp(uv + taps[k], 0.0, 1.0) * maxUV);
        // The key judges the straight colour; nearly transparent pixels carry
        // no trustworthy colour and count as black.
        vec3 s = t.a > 1e-4 ? t.rgb / t.a : vec3(0.0);
        float y = luma(s);
        float m;
        if (mode == 1)
            m = smoothstep(lumaKey - 0.04, lumaKey + 0.04, y) * (t.a >= 1e-4 ? 1.0 : 0.0);
        else if (mode == 2)
            m = 1.0;
        else
            m = t.a;
        mSum += m;
        // Weighting by alpha gives the luma of the premultiplied colour, which
        // fades to 0 with the subject instead of jumping at its edge.
        ySum += y * t.a;
    }
    fragColor = vec4(mSum / 4.0, 0.0, 0.0, ySum / 4.0);
}
