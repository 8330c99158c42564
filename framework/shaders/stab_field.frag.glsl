#version 410 core

// Temporal steadying of the mask field, channel by channel: small changes
// (key noise) move only part of the way each frame, large ones (real
// movement) pass at once so the field never lags the body.

uniform sampler2D curTex;   // unstabilised field of this frame
uniform sampler2D prevTex;  // previous stabilised field
uniform float amin;         // share of a small change let through per frame
uniform float warm;         // 0 while the history holds no real previous frame

in vec2 uv;
out vec4 fragColor;

void main()
{
    vec4 cur = texture(curTex, uv);
    vec4 prev = texture(prevTex, uv);
    vec4 a = clamp(amin + smoothstep(vec4(0.06), vec4(0.35), abs(cur - prev)), 0.0, 1.0);
    fragColor = warm > 0.5 ? mix(prev, cur, a) : cur;
}
