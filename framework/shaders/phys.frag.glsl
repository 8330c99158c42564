#version 410 core

// Body physics on the field grid: the body's velocity from optical flow over
// the soft mask, and a damped spring driven by its acceleration so effects
// can lag behind the body and overshoot when it stops.
// One render target per draw: the same computation runs twice and `stage`
// picks what is written (0: spring state, 1: velocity and displacement).
// Both draws read the same, older textures, so they agree exactly.

uniform sampler2D fieldTex;  // stabilised mask field: g soft mask, a luma
uniform sampler2D physTex;   // previous rg velocity, ba displacement
uniform sampler2D physVTex;  // previous rg spring velocity, b soft mask, a luma
uniform vec2 fieldTexel;
uniform float dt;            // seconds, kept within 1/240 .. 1/15 by the caller
uniform float warm;          // 0 while the history holds no real previous frame
uniform float inertia;
uniform float stage;

in vec2 uv;
out vec4 fragColor;

// Mostly the soft mask; a quarter of the luma gives the flow texture to hold
// on to inside a uniformly keyed body.
float sig(vec2 q)
{
    vec4 f = texture(fieldTex, q);
    return 0.75 * f.g + 0.25 * f.a;
}

float prevSig(vec2 q)
{
    vec4 v = texture(physVTex, q);
    return 0.75 * v.b + 0.25 * v.a;
}

void main()
{
    vec2 e = fieldTexel;
    vec4 F = texture(fieldTex, uv);
    vec4 P = texture(physTex, uv);

    // Lucas-Kanade over a 5x5 window: pooling gradients of several directions
    // resolves the aperture problem that a single normal-flow estimate has.
    float Sxx = 0.0, Sxy = 0.0, Syy = 0.0, Sxt = 0.0, Syt = 0.0;
    for (int j = -2; j <= 2; j++) {
        for (int i = -2; i <= 2; i++) {
            vec2 q = uv + vec2(float(i), float(j)) * e * 1.5;
            float gx = (sig(q + vec2(e.x, 0.0)) - sig(q - vec2(e.x, 0.0))) / (2.0 * e.x);
            float gy = (sig(q + vec2(0.0, e.y)) - sig(q - vec2(0.0, e.y))) / (2.0 * e.y);
            float gt = (sig(q) - prevSig(q)) / dt;
            float wq = exp(-float(i * i + j * j) * 0.25);
            Sxx += gx * gx * wq;
            Sxy += gx * gy * wq;
            Syy += gy * gy * wq;
            Sxt += gx * gt * wq;
            Syt += gy * gt * wq;
        }
    }

    // Tikhonov regularisation keeps the solve stable on edges and flat areas;
    // the floor on the determinant keeps it finite where there is no signal.
    float tr = Sxx + Syy;
    float lambda = 0.02 * tr + 0.001;
    float det = (Sxx + lambda) * (Syy + lambda) - Sxy * Sxy;
    vec2 vn = -vec2((Syy + lambda) * Sxt - Sxy * Syt,
                    (Sxx + lambda) * Syt - Sxy * Sxt) / max(det, 1e-6);
    vn = clamp(vn, -4.0, 4.0);
    // Keying and sensor noise is not motion.
    vn *= smoothstep(0.03, 0.09, length(vn));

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
        float wm = 0.3 + texture(fieldTex, q).g;
        nbrSum += texture(physTex, q).rg * wm;
        wmSum += wm;
    }
    vec2 nbr = nbrSum / wmSum;

    // The body keeps its velocity longer than empty space does.
    float inside = smoothstep(0.3, 0.7, F.g);
    float keep = exp(-dt * mix(4.0, 1.5, inside));

    vec2 vel = mix(mix(nbr, Pa.rg, 0.35) * keep, vn, 0.6 * w) * warm;
    // The memory fading where no flow is seen is not the body slowing down:
    // only the change beyond that fading accelerates the spring.
    vec2 acc = clamp((vel - Pa.rg * keep * warm) / dt, -6.0, 6.0);

    // Stiffness 101 (about 1.6 Hz) at damping ratio 0.35: a visible overshoot.
    // Semi-implicit Euler: the new spring velocity moves the displacement,
    // which stays stable at the largest frame interval.
    const float kStiff = 101.0;
    const float kd = 2.0 * 0.35 * sqrt(kStiff);
    vec2 sv = Va.rg + (-kStiff * Pa.ba - kd * Va.rg - 3.0 * inertia * acc) * dt;
    vec2 D = clamp(Pa.ba + sv * dt, -0.08, 0.08);

    if (stage < 0.5)
        // The mask and luma record gives the next frame its previous signal,
        // also during warm-up.
        fragColor = vec4(sv * warm, F.g, F.a);
    else
        fragColor = vec4(vel, D * warm);
}
