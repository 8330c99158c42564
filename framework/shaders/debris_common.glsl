#version 410 core

// Shared by the debris programs, placed before each of their texts. Every
// random choice comes from h21, so the four state passes of a frame, which
// hash the same piece index and seed, make the same choices.

in vec2 uv;
out vec4 fragColor;

float h21(vec2 p)
{
    vec2 q = fract(p * vec2(123.34, 456.21));
    q += dot(q, q + 45.32);
    return fract(q.x * q.y);
}

float h21(float a, float b) { return h21(vec2(a, b)); }

// Straight colour of a premultiplied texel, or `d` where it is too faint to say.
vec3 unpm(vec4 v, vec3 d) { return v.a > 1e-3 ? v.rgb / v.a : d; }

// Defined everywhere, also for the zero vector.
float angleOf(vec2 v) { return abs(v.x) + abs(v.y) < 1e-20 ? 0.0 : atan(v.y, v.x); }

// By the bits, so no compiler may assume the numbers are finite.
bool finite4(vec4 v)
{
    uvec4 e = floatBitsToUint(v) & uvec4(0x7f800000u);
    return all(notEqual(e, uvec4(0x7f800000u)));
}

// Texel i of a 96 x 1 state texture.
vec4 piece(sampler2D stage, int i) { return texelFetch(stage, ivec2(i, 0), 0); }
