#version 410 core

// Temporal steadying of the key at the picture's own resolution: only alpha
// is smoothed, and only small changes are held back; a large change is a real
// movement and passes at once. uv spans the whole input texture, not just the
// visible part, because the result replaces the input texture as a whole.

uniform sampler2D inputTexture;
uniform sampler2D prevTex;  // previous stabilised picture
uniform vec2 maxUV;         // the picture's part of the input texture
uniform float amin;         // share of a small change let through per frame
uniform float warm;         // 0 while the history holds no real previous frame

in vec2 uv;
out vec4 fragColor;

void main()
{
    // Beyond the picture (a padded host texture) the picture's edge is
    // repeated, so the padding never bleeds into a smaller stabilised copy.
    vec4 cur = texture(inputTexture, min(uv, maxUV - 0.5 / vec2(textureSize(inputTexture, 0))));
    vec4 prev = texture(prevTex, uv);

    float gap = cur.a - prev.a;
    float k = clamp(amin + smoothstep(0.1, 0.45, abs(gap)), 0.0, 1.0);
    // The history is 8-bit: a share of a gap of a step or two rounds back to
    // the previous value, and a held-back alpha would never let go (a place
    // the person left would keep a faint key for good). So every frame moves
    // at least one whole step, never past the current alpha.
    float move = min(abs(gap), max(abs(gap) * k, 1.0 / 255.0));
    float alpha = warm > 0.5 ? prev.a + sign(gap) * move : cur.a;

    // Where the current pixel is nearly transparent its colour is unreliable,
    // yet a held-back alpha may still show it: borrow the previous colour.
    vec3 colour = vec3(0.0);
    if (cur.a > 0.02)
        colour = cur.rgb / cur.a;
    else if (prev.a > 0.001)
        colour = prev.rgb / prev.a;

    fragColor = vec4(colour * alpha, alpha);
}
