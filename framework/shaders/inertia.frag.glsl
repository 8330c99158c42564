#version 410 core

// The displacement the effect wrapper applies, made once per frame on a
// quarter of the field grid and read filtered once per output pixel at every
// output size. The spring runs per field texel on a flow estimate that is
// noisy from texel to texel; averaged over a body-sized disc, a pixel and
// its neighbours move together and the look moves as one piece instead of
// being sampled from scattered places. Only texels well inside a body count
// (the block sums carry their weights): the inside carries the body's
// motion, empty space does not dilute it, and two people a body-width apart
// keep their own.

uniform sampler2D blockTex;  // rg: weighted displacement, b: weight (block means)
uniform float aspYX;         // viewport height / width: keeps the disc round on screen
// The disc's taps: a golden-angle spiral that fills it evenly, radius 0.18
// picture heights (about half a body's width), Gaussian fall-off with sigma
// = radius / 2. xy the offset in picture heights, z the weight. 128 taps meet
// every block under the disc (some 450 at 16:9, each filtered tap blending
// four): more taps change nothing visible. Worked out once on the CPU, since
// a software renderer would otherwise evaluate four transcendental functions
// per tap and texel.
const int kTaps = 128;
uniform vec3 disc[kTaps];

in vec2 uv;
out vec4 fragColor;

void main()
{
    vec2 sum = vec2(0.0);
    float wsum = 0.0;
    float spatial = 0.0;
    for (int k = 0; k < kTaps; k++) {
        vec2 q = clamp(uv + vec2(disc[k].x * aspYX, disc[k].y), 0.0, 1.0);
        float g = disc[k].z;
        // Sums are linear, so filtered samples between block centres stay
        // consistent: the displacement and its weight blend alike.
        vec3 b = texture(blockTex, q).rgb;
        sum += b.rg * g;
        wsum += b.b * g;
        spatial += g;
    }
    // Far from any body the weights vanish and so does the displacement; the
    // floor keeps the division finite.
    vec2 Dm = sum / max(wsum, 0.08 * spatial);
    fragColor = vec4(Dm, 0.0, 1.0);
}
