#version 410 core

// Motion history on the field grid: where the picture's brightness changed,
// with a trail that fades and spreads a little each frame.

uniform sampler2D inputTexture;
uniform sampler2D prevTex;  // previous motion history
uniform vec2 maxUV;
uniform vec2 fieldTexel;
uniform float sens;
uniform float decay;        // retention per frame, already frame-rate corrected
uniform float warm;         // 0 while the history holds no real previous frame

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

// Edges come from a host-driven uniform; stay defined even if they ever meet
// or cross, where the built-in is undefined.
float stepBetween(float a, float b, float x)
{
    float d = b - a;
    float t = abs(d) < 1e-20 ? step(a, x) : clamp((x - a) / d, 0.0, 1.0);
    return t * t * (3.0 - 2.0 * t);
}

void main()
{
    // Same quarter-texel pattern as the mask downsample, on the premultiplied
    // colour so that a subject fading out also reads as change.
    vec2 o = fieldTexel * 0.25;
    float Lc = (luma(texture(inputTexture, pictureCoord(uv + vec2(-o.x, -o.y))).rgb)
              + luma(texture(inputTexture, pictureCoord(uv + vec2(o.x, -o.y))).rgb)
              + luma(texture(inputTexture, pictureCoord(uv + vec2(-o.x, o.y))).rgb)
              + luma(texture(inputTexture, pictureCoord(uv + vec2(o.x, o.y))).rgb)) / 4.0;

    vec4 p = texture(prevTex, uv);
    float thr = mix(0.14, 0.012, sens);
    // During warm-up b still records the luma, so the first warm frame has a
    // real picture to compare against.
    float raw = stepBetween(thr, 2.5 * thr + 0.02, abs(Lc - p.b)) * warm;

    float nb = (texture(prevTex, uv + vec2(fieldTexel.x, 0.0)).r
              + texture(prevTex, uv - vec2(fieldTexel.x, 0.0)).r
              + texture(prevTex, uv + vec2(0.0, fieldTexel.y)).r
              + texture(prevTex, uv - vec2(0.0, fieldTexel.y)).r) / 4.0;

    // New motion sets the trail at once; an old trail bleeds into its
    // neighbours so moving limbs read as solid regions, and it always fades.
    float hist = max(raw, mix(p.r, nb, 0.5) * decay);

    fragColor = vec4(hist, raw, Lc, 1.0);
}
