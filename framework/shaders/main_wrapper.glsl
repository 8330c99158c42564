
void main()
{
    vec2 uv0 = i_uv / maxUV;
    fxUV = i_uv;
    fxUV0 = i_uv;
#if FX_GENERIC_INERTIA
    // The effect rides the body with lag and overshoot; the displacement is
    // low-passed so that the body moves as one piece instead of wobbling locally.
    // The spring is tuned for "Inertia" 0..2.
    float inertiaAmount = clamp(Inertia, 0.0, 2.0);
    if (inertiaAmount > 0.0) {
        vec2 Dm;
        if (fxInertiaPre > 0.5) {
            // Big outputs: the same low-pass was made once for the whole frame.
            Dm = texture(inertiaField, clamp(uv0, 0.0, 1.0)).rg;
        } else {
            vec2 sum = vec2(0.0);
            float wsum = 0.0;
            for (int k = 0; k < 9; k++) {
                float an = 2.39996 * float(k);
                float rr = k == 0 ? 0.0 : 0.04 * sqrt(float(k) / 8.0);
                vec2 o = vec2(cos(an) * rr * resolution.y / resolution.x, sin(an) * rr);
                float w = k == 0 ? 2.0 : 1.0;
                sum += w * inertiaD(uv0 + o);
                wsum += w;
            }
            Dm = sum / wsum;
        }
        float dl = length(Dm);
        if (dl > 0.02) Dm *= 0.02 / dl;
        // No micro-jitter while the body is at rest.
        Dm *= smoothstep(0.0015, 0.005, dl);
        fxUV = i_uv - Dm * inertiaAmount * maxUV;
    }
#endif
    fxMainWuq();
#if FX_MAKE_3D
    if (Studio_3D > 0.001)
        fragColor = make3DPM(fragColor, uv0, Studio_3D * 0.9, Studio_3D * 0.6, Studio_3D * 0.7);
#endif
#if FX_MOTION_REVEAL
    if (Motion_Mode > 0.5 && Motion > 0.001) {
        // Only the parts of the picture that move show the effect.
        float mv = smoothstep(0.02, 0.5, texture(revealField, i_uv).r);
        fragColor = mix(srcPM(uv0), fragColor, mix(1.0, mv, clamp(Motion, 0.0, 1.0)));
    }
#endif
#if FX_BRAND
    // No brand kit is carried: nothing in this system turns the brand overlay on.
#endif
    // Whatever the parameters, the host gets valid premultiplied colour.
    fragColor = safePM(fragColor);
}
