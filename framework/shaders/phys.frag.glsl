#version 410 core

// Body physics on the field grid: the body's velocity from optical flow over
// the wide and soft masks, and a damped spring driven by its acceleration so
// effects can lag behind the body and overshoot when it stops. One draw
// writes both histories: the spring state and the velocity with the
// displacement.

uniform sampler2D fieldTex;  // stabilised mask field: g soft mask, b wide mask, a luma
uniform sampler2D physTex;   // previous rg velocity, ba displacement
uniform sampler2D physVTex;  // previous rg spring velocity, b fine signal, a wide mask
uniform sampler2D gradTex;   // the fine signal's differences, with an apron
uniform sampler2D wideGradTex;  // the wide mask's differences, the same way
uniform sampler2D nbrTex;    // the same way: rg previous velocity, b soft mask
uniform int apron;           // texels of the gradient targets beyond the field on each side
uniform vec2 fieldTexel;
uniform vec2 gradScale;      // field uv to gradTex uv: (uv * size + apron) / (size + 2 apron)
uniform vec2 gradOffset;
uniform float dt;            // seconds, kept within 1/240 .. 1/15 by the caller
uniform float warm;          // 0 while the history holds no real previous frame
uniform float inertia;

in vec2 uv;
layout(location = 0) out vec4 springOut;
layout(location = 1) out vec4 physOut;

// Two signals are tracked. The wide mask (sigma 12 texels) rises over some
// 50 texels, so a walking body's 4 to 8 texels a frame stay within the range
// where a gradient step is a good guess of the motion; its blur also
// averages away the key's noise and wandering outline, which would otherwise
// read as motion of a standing body. The fine signal (mostly the soft mask,
// a quarter of the luma for texture inside a uniformly keyed body) serves
// where the wide mask is flat: the inside of a large body. The differences
// of both come from the gradient pre-pass.
float fineSig(vec4 f) { return 0.75 * f.g + 0.25 * f.a; }

// The velocity that drives the spring: none below 0.05 uv/s (about 24 field
// texels a second across), all of it above 0.1.
vec2 moving(vec2 v) { return v * smoothstep(0.05, 0.1, length(v)); }

// Lucas-Kanade structure tensor and its solve for one signal.
struct Flow {
    float Sxx, Sxy, Syy, Sxt, Syt;
};

void addTap(inout Flow f, vec3 g, float wq)
{
    float gt = g.z / dt;
    f.Sxx += g.x * g.x * wq;
    f.Sxy += g.x * g.y * wq;
    f.Syy += g.y * g.y * wq;
    f.Sxt += g.x * gt * wq;
    f.Syt += g.y * gt * wq;
}

// The gradient targets' texel under this field texel, and their last.
ivec2 gradCentre;
ivec2 gradLast;

vec3 gradAt(sampler2D grads, ivec2 offset)
{
    return texelFetch(grads, clamp(gradCentre + offset, ivec2(0), gradLast), 0).xyz;
}

// A tap of the fine signal's window that falls between texel centres, read
// filtered.
void addBetween(inout Flow f, int i, int j)
{
    vec2 q = uv + vec2(float(i), float(j)) * fieldTexel * 1.5;
    addTap(f, texture(gradTex, q * gradScale + gradOffset).xyz, exp(-float(i * i + j * j) * 0.25));
}

// The fine signal's tensor over a 5x5 window with taps 1.5 texels apart,
// Gaussian weights exp(-0.25 * squared tap distance). Taps two steps apart
// fall on texel centres (3 texels) and are read as texels; the others fall
// halfway between two or four.
Flow fineWindow()
{
    Flow f = Flow(0.0, 0.0, 0.0, 0.0, 0.0);
    for (int j = -1; j <= 1; j++)
        for (int i = -1; i <= 1; i++)
            addTap(f, gradAt(gradTex, ivec2(i, j) * 3), exp(-float(i * i + j * j)));
    for (int j = -2; j <= 2; j++) {
        addBetween(f, -1, j);
        addBetween(f, 1, j);
    }
    for (int i = -2; i <= 2; i += 2) {
        addBetween(f, i, -1);
        addBetween(f, i, 1);
    }
    return f;
}

// The wide mask's tensor over a 3x3 window with taps 8 texels apart (on
// texel centres), weights exp(-0.5 * squared tap distance).
Flow wideWindow()
{
    Flow f = Flow(0.0, 0.0, 0.0, 0.0, 0.0);
    for (int j = -1; j <= 1; j++)
        for (int i = -1; i <= 1; i++)
            addTap(f, gradAt(wideGradTex, ivec2(i, j) * 8), exp(-float(i * i + j * j) * 0.5));
    return f;
}

// Tikhonov regularisation keeps the solve stable on edges and flat areas;
// the floor on the determinant keeps it finite where there is no signal.
vec2 solve(Flow f)
{
    float tr = f.Sxx + f.Syy;
    float lambda = 0.02 * tr + 0.001;
    float det = (f.Sxx + lambda) * (f.Syy + lambda) - f.Sxy * f.Sxy;
    return -vec2((f.Syy + lambda) * f.Sxt - f.Sxy * f.Syt,
                 (f.Sxx + lambda) * f.Syt - f.Sxy * f.Sxt) / max(det, 1e-6);
}

void main()
{
    vec2 e = fieldTexel;
    vec4 F = texture(fieldTex, uv);
    vec4 P = texture(physTex, uv);

    // Lucas-Kanade: pooling gradients of several directions over a window
    // resolves the aperture problem that a single normal-flow estimate has.
    // The fine signal over a 5x5 window with taps 1.5 texels apart; the wide
    // mask over a window as wide as its blur, at the scale of a shoulder's
    // curve, so an oblique outline does not pass for sideways motion (its
    // taps fall on texel centres).
    gradCentre = ivec2(gl_FragCoord.xy) + apron;
    gradLast = textureSize(gradTex, 0) - 1;
    Flow fine = fineWindow();
    Flow wide = wideWindow();
    float trFine = fine.Sxx + fine.Syy;
    float trWide = wide.Sxx + wide.Syy;
    // The wide mask wherever it has a slope, and all along the outline, where
    // the fine signal would follow the key's wandering edge; the fine signal
    // only well inside the body.
    float wideShare = max(smoothstep(20.0, 200.0, trWide), 1.0 - smoothstep(0.85, 0.98, F.g));
    vec2 vn = mix(solve(fine), solve(wide), wideShare);
    vn = clamp(vn, -4.0, 4.0);
    // Keying and sensor noise is not motion.
    vn *= smoothstep(0.03, 0.09, length(vn));
    float tr = mix(trFine, trWide, wideShare);

    // Trust the flow only where there is structure to track.
    float w = smoothstep(20.0, 200.0, tr) * warm;

    // The velocity memory and the spring move with the body: this texel's
    // material was at `from` a frame ago. Kept at a fixed texel instead, a
    // body crossing the grid kicks the spring of every texel its edges pass
    // (the velocity there rises and falls as the body arrives and leaves),
    // and the displacement tears apart.
    vec2 from = uv - P.rg * dt;
    vec4 Pa = texture(physTex, from);
    vec4 Va = texture(physVTex, from);

    // Wide neighbour spread so limbs move as a whole; velocities from inside
    // the body count more.
    vec2 nbrSum = vec2(0.0);
    float wmSum = 0.0;
    for (int k = 0; k < 8; k++) {
        float a = 6.2831853 * float(k) / 8.0;
        vec2 q = from + vec2(cos(a), sin(a)) * e * 2.5;
        vec3 n = texture(nbrTex, q * gradScale + gradOffset).rgb;
        float wm = 0.3 + n.b;
        nbrSum += n.rg * wm;
        wmSum += wm;
    }
    vec2 nbr = nbrSum / wmSum;

    // The body keeps its velocity longer than empty space does.
    float inside = smoothstep(0.3, 0.7, F.g);
    float keep = exp(-dt * mix(4.0, 1.5, inside));

    // Each frame's estimate counts for 30 %: the velocity is a short running
    // mean (about 0.1 s), so one frame of key noise moves it little.
    vec2 vel = mix(mix(nbr, Pa.rg, 0.35) * keep, vn, 0.3 * w) * warm;
    // The memory fading where no flow is seen is not the body slowing down:
    // only the change beyond that fading accelerates the spring. A body
    // drifting slower than `moving` lets through is standing: what is left
    // of the key's wandering outline must not ring the spring.
    vec2 acc = clamp((moving(vel) - moving(Pa.rg * keep) * warm) / dt, -6.0, 6.0);

    // Stiffness 101 (about 1.6 Hz) at damping ratio 0.35: a visible overshoot.
    // Semi-implicit Euler: the new spring velocity moves the displacement,
    // which stays stable at the largest frame interval.
    const float kStiff = 101.0;
    const float kd = 2.0 * 0.35 * sqrt(kStiff);
    vec2 sv = Va.rg + (-kStiff * Pa.ba - kd * Va.rg - 3.0 * inertia * acc) * dt;
    vec2 D = clamp(Pa.ba + sv * dt, -0.08, 0.08);

    // The next frame's previous signals, also recorded during warm-up.
    springOut = vec4(sv * warm, fineSig(F), F.b);
    physOut = vec4(vel, D * warm);
}
