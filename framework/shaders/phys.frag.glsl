#version 410 core

// Body physics on the field grid: the body's velocity from optical flow over
// the soft mask, and a damped spring driven by its acceleration so effects
// can lag behind the body and overshoot when it stops. One draw writes both
// histories: the spring state and the velocity with the displacement.

uniform sampler2D fieldTex;  // stabilised mask field: g soft mask, a luma
uniform sampler2D physTex;   // previous rg velocity, ba displacement
uniform sampler2D physVTex;  // previous rg spring velocity, b soft mask, a luma
uniform sampler2D gradTex;   // the flow's differences, with an apron
uniform vec2 fieldTexel;
uniform vec2 gradScale;      // field uv to gradTex uv: (uv * size + apron) / (size + 2 apron)
uniform vec2 gradOffset;
uniform float dt;            // seconds, kept within 1/240 .. 1/15 by the caller
uniform float warm;          // 0 while the history holds no real previous frame
uniform float inertia;

in vec2 uv;
layout(location = 0) out vec4 springOut;
layout(location = 1) out vec4 physOut;

void main()
{
    vec2 e = fieldTexel;
    vec4 F = texture(fieldTex, uv);
    vec4 P = texture(physTex, uv);
    vec4 V = texture(physVTex, uv);

    // Lucas-Kanade over a 5x5 window: pooling gradients of several directions
    // resolves the aperture problem that a single normal-flow estimate has.
    float Sxx = 0.0, Sxy = 0.0, Syy = 0.0, Sxt = 0.0, Syt = 0.0;
    for (int j = -2; j <= 2; j++) {
        for (int i = -2; i <= 2; i++) {
            vec2 q = uv + vec2(float(i), float(j)) * e * 1.5;
            vec3 g = texture(gradTex, q * gradScale + gradOffset).xyz;
            float gx = g.x;
            float gy = g.y;
            float gt = g.z / dt;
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

    // Wide neighbour spread so limbs move as a whole; velocities from inside
    // the body count more.
    vec2 nbrSum = vec2(0.0);
    float wmSum = 0.0;
    for (int k = 0; k < 8; k++) {
        float a = 6.2831853 * float(k) / 8.0;
        vec2 q = uv + vec2(cos(a), sin(a)) * e * 2.5;
        float wm = 0.3 + texture(fieldTex, q).g;
        nbrSum += texture(physTex, q).rg * wm;
        wmSum += wm;
    }
    vec2 nbr = nbrSum / wmSum;

    // The body keeps its velocity longer than empty space does.
    float inside = smoothstep(0.3, 0.7, F.g);
    float keep = exp(-dt * mix(4.0, 1.5, inside));

    vec2 vel = mix(mix(nbr, P.rg, 0.35) * keep, vn, 0.6 * w) * warm;
    vec2 acc = clamp((vel - P.rg) / dt, -6.0, 6.0);

    // Stiffness 101 (about 1.6 Hz) at damping ratio 0.35: a visible overshoot.
    // Semi-implicit Euler: the new spring velocity moves the displacement,
    // which stays stable at the largest frame interval.
    const float kStiff = 101.0;
    const float kd = 2.0 * 0.35 * sqrt(kStiff);
    vec2 sv = V.rg + (-kStiff * P.ba - kd * V.rg - 3.0 * inertia * acc) * dt;
    vec2 D = clamp(P.ba + sv * dt, -0.08, 0.08);

    // The mask and luma record gives the next frame its previous signal,
    // also during warm-up.
    springOut = vec4(sv * warm, F.g, F.a);
    physOut = vec4(vel, D * warm);
}
