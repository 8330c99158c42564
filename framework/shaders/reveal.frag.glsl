#version 410 core

// Per-pixel motion trail at the picture's own resolution, so that only the
// parts that move show the effect.

uniform sampler2D curTex;   // stabilised picture of this frame
uniform sampler2D prevTex;  // stabilised picture of the previous frame
uniform sampler2D histTex;  // previous trail
uniform vec2 texel;
uniform float thr;
uniform float decay;        // retention per frame, already frame-rate corrected
uniform float warm;         // 0 while either history holds no real previous frame

in vec2 uv;
out vec4 fragColor;

float luma(vec3 c) { return dot(c, vec3(0.299, 0.587, 0.114)); }

float changed(vec2 q)
{
    vec4 now = texture(curTex, q);
    vec4 was = texture(prevTex, q);
    // An alpha change counts too, a little less, so a key edge that moves
    // over a background of equal brightness is still seen.
    float d = max(abs(luma(now.rgb) - luma(was.rgb)), 0.8 * abs(now.a - was.a));
    return d >= thr ? 1.0 : 0.0;
}

void main()
{
    float n = 0.0;
    for (int j = -1; j <= 1; j++)
        for (int i = -1; i <= 1; i++)
            n += changed(uv + vec2(float(i), float(j)) * texel);
    // Counting a 3x3 block rejects lone noisy pixels: 5 of 9 is full motion.
    float raw = smoothstep(2.5, 5.0, n) * warm;

    float hb = 0.5 * texture(histTex, uv).r
             + 0.125 * (texture(histTex, uv + vec2(2.0 * texel.x, 0.0)).r
                      + texture(histTex, uv - vec2(2.0 * texel.x, 0.0)).r
                      + texture(histTex, uv + vec2(0.0, 2.0 * texel.y)).r
                      + texture(histTex, uv - vec2(0.0, 2.0 * texel.y)).r);

    float h = max(raw, hb * decay);
    fragColor = vec4(h, raw, 0.0, 1.0);
}
