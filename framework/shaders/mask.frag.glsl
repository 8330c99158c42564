#version 410 core

// Downsamples the picture onto the field grid. Four taps a quarter texel off
// centre let linear filtering average a neighbourhood of the full-size picture
// instead of point-sampling it, so thin edges do not flicker on the coarse grid.
// With FX_MOTION_HISTORY the same four reads also step the motion history:
// where the picture's brightness changed, with a trail that fades and spreads
// a little each frame.

uniform sampler2D inputTexture;
uniform vec2 maxUV;
uniform vec2 fieldTexel;
uniform float maskMode;     // 0 alpha, 1 luma key, 2 whole frame
uniform float lumaKey;

in vec2 uv;
layout(location = 0) out vec4 fragColor;

#if FX_MOTION_HISTORY
uniform sampler2D prevMotion;  // previous motion history
uniform float sens;
uniform float decay;        // retention per frame, already frame-rate corrected
uniform float warm;         // 0 while the history holds no real previous frame
layout(location = 1) out vec4 motionOut;
#endif

float luma(vec3 c) { return dot(c, vec3(0.299, 0.587, 0.114)); }

// uv over the picture to texture coordinates that stop at the centres of its
// edge texels: the host's texture may be padded beyond the picture, and
// linear filtering must not blend the padding in.
vec2 pictureCoord(vec2 p)
{
    vec2 h = 0.5 / vec2(textureSize(inputTexture, 0));
    return clamp(p * maxUV, h, maxUV - h);
}

#if FX_MOTION_HISTORY
// Edges come from a host-driven uniform; stay defined even if they ever meet
// or cross, where the built-in is undefined.
float stepBetween(float a, float b, float x)
{
    float d = b - a;
    float t = abs(d) < 1e-20 ? step(a, x) : clamp((x - a) / d, 0.0, 1.0);
    return t * t * (3.0 - 2.0 * t);
}

// The motion history's texel at `p` from here, the border texel beyond it.
float previousMotion(ivec2 p)
{
    return texelFetch(prevMotion, clamp(p, ivec2(0), textureSize(prevMotion, 0) - 1), 0).r;
}

// Lc is the average luma of the premultiplied colour over the four taps, so
// that a subject fading out also reads as change.
vec4 motionStep(float Lc)
{
    ivec2 c = ivec2(gl_FragCoord.xy);
    vec4 p = texelFetch(prevMotion, c, 0);
    float thr = mix(0.14, 0.012, sens);
    // During warm-up b still records the luma, so the first warm frame has a
    // real picture to compare against.
    float raw = stepBetween(thr, 2.5 * thr + 0.02, abs(Lc - p.b)) * warm;

    float nb = (previousMotion(c + ivec2(1, 0)) + previousMotion(c - ivec2(1, 0))
              + previousMotion(c + ivec2(0, 1)) + previousMotion(c - ivec2(0, 1))) / 4.0;

    // New motion sets the trail at once; an old trail bleeds into its
    // neighbours so moving limbs read as solid regions, and it always fades.
    float hist = max(raw, mix(p.r, nb, 0.5) * decay);
    return vec4(hist, raw, Lc, 1.0);
}
#endif

void main()
{
    vec2 o = fieldTexel * 0.25;
    vec2 taps[4] = vec2[4](vec2(-o.x, -o.y), vec2(o.x, -o.y), vec2(-o.x, o.y), vec2(o.x, o.y));
    int mode = int(maskMode + 0.5);
    float mSum = 0.0;
    float ySum = 0.0;
    float premultipliedLuma = 0.0;
    for (int k = 0; k < 4; k++) {
        vec4 t = texture(inputTexture, pictureCoord(uv + taps[k]));
        premultipliedLuma += luma(t.rgb);
        // The key judges the straight colour; nearly transparent pixels carry
        // no trustworthy colour and count as black.
        vec3 s = t.a > 1e-4 ? t.rgb / t.a : vec3(0.0);
        float y = luma(s);
        float m;
        // A pixel counts as the person no more than it is there: the straight
        // colour of an alpha of a step or two is a bright guess, and such
        // pixels (a keyer's speckle, a fading edge) must not key as a body.
        if (mode == 1)
            m = smoothstep(lumaKey - 0.04, lumaKey + 0.04, y) * (t.a >= 1e-4 ? t.a : 0.0);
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
#if FX_MOTION_HISTORY
    motionOut = motionStep(premultipliedLuma / 4.0);
#endif
}
