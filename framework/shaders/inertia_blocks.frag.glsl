#version 410 core

// The first half of the inertia field: every texel of the field grid counts
// once. Each output texel sums a block of 4x4 field texels, the spring's
// displacement weighted by how well inside a body the texel lies, and that
// weight itself. The disc that follows samples these sums: a dense average
// changes smoothly as the disc moves, where scattered single texels of the
// noisy displacement would come and go and rag the look's outline.

uniform sampler2D physTex;   // ba: spring displacement (uv)
uniform sampler2D fieldTex;  // g: soft mask

out vec4 fragColor;

// The target is a quarter of the field grid on each side.
const int kBlock = 4;

void main()
{
    ivec2 last = textureSize(physTex, 0) - 1;
    ivec2 base = ivec2(gl_FragCoord.xy) * kBlock;
    vec2 sum = vec2(0.0);
    float weight = 0.0;
    for (int j = 0; j < kBlock; j++) {
        for (int i = 0; i < kBlock; i++) {
            // The last block may reach past the grid: its edge texels repeat.
            ivec2 p = min(base + ivec2(i, j), last);
            // Only texels well inside a body count: the outline is where the
            // key's noise and wander live.
            float m = smoothstep(0.5, 0.9, texelFetch(fieldTex, p, 0).g);
            sum += texelFetch(physTex, p, 0).ba * m;
            weight += m;
        }
    }
    float n = float(kBlock * kBlock);
    fragColor = vec4(sum / n, weight / n, 1.0);
}
