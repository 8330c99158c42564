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

// uv over the picture to texture coordinates that stop at the centres of its
// edge texels: the host's texture may be padded beyond the picture, and
// linear filtering must not blend the padding in.
vec2 pictureCoord(vec2 p)
{
    vec2 h = 0.5 / vec2(textureSize(inputTexture, 0));
    return clamp(p * maxUV, h, maxUV - h);
}

void main()
{
    vec2 o = fieldTexel * 0.25;
    vec2 taps[4] = vec2[4](vec2(-o.x, -o.y), vec2(o.x, -o.y), vec2(-o.x, o.y), vec2(o.x, o.y));
    int mode = int(maskMode + 0.5);
    float mSum = 0.0;
    float ySum = 0.0;
    for (int k = 0; k < 4; k++) {
        vec4 t = texture(inputTexture, pictureCoord(uv + taps[k]));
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
