
void main()
{
    vec2 uv0 = i_uv / maxUV;
    fxUV = i_uv;
    fxUV0 = i_uv;
#if FX_GENERIC_INERTIA
    // The effect rides the body with lag and overshoot. The displacement was
    // low-passed over a body-sized disc once for the frame (the inertia
    // field), so a pixel and its neighbours move together and the body moves
    // as one piece instead of being sampled from scattered places.
    // "Inertia" arrives clamped to the 0..2 the spring is tuned for.
    if (Inertia > 0.0) {
        vec2 Dm = texture(inertiaField, clamp(uv0, 0.0, 1.0)).rg;
        float dl = length(Dm);
        if (dl > 0.02) Dm *= 0.02 / dl;
        // No micro-jitter while the body is at rest.
        Dm *= smoothstep(0.0015, 0.005, dl);
        fxUV = i_uv - Dm * Inertia * maxUV;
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
        fragColor = mix(srcPM(uv0), fragColor, mix(1.0, mv, Motion));
    }
#endif
#if FX_BRAND
    // No brand kit is carried: nothing in this system turns the brand overlay on.
#endif
    // Whatever the parameters, the host gets valid premultiplied colour.
    fragColor = safePM(fragColor);
}
