void main()
{
    SETUP

    float m = maskAt(uv);

    // Samples to the right make the silhouette trail to the left, only in the
    // upper part of the picture, waving along y with time. Below that part
    // every sample would count nothing: none is taken.
    float wave = 0.5 + 0.5 * sin(uv.y * 20.0 + time);
    float sm = 0.0;
    if (uv.y >= 0.55) {
        for (int k = 0; k < 10; k++) {
            float fk = float(k);
            sm = max(sm, maskAt(uv + vec2(fk * 0.006 * Smear * wave, 0.0)) * (1.0 - fk / 11.0));
        }
    }

    float sil = max(m, sm * 0.7);

    // Where neither the person, nor the smear, nor a background shows and
    // the effect replaces the picture fully, the pixel comes out transparent
    // whatever paper and foliage would be drawn there (the flower needs the
    // person too): they are not drawn.
    if (sil <= 0.0 && Background <= 0.0 && Mix == 1.0) {
        fragColor = vec4(0.0);
        return;
    }

    // Warm paper with a large mottle and a vignette, plus fine grain.
    vec3 paper = vec3(0.42, 0.34, 0.2) * (0.75 + 0.35 * fbm2(P * 3.0)) * (1.1 - 0.6 * length(uv - 0.5))
               + (fbm2(P * 150.0) - 0.5) * 0.08 * Grain;

    vec3 dark = mix(s * 0.2, vec3(0.04, 0.03, 0.02) + s * 0.06, Sepia);

    float ridge = 1.0 - abs(snoise(vec3(P.x * 6.0, P.y * 2.0, time * 0.05)));
    float leaf = smoothstep(0.82, 0.97, ridge)
               + smoothstep(0.9, 1.0, 1.0 - abs(snoise(vec3(P.x * 14.0 + 3.0, P.y * 4.0 + 3.0, 0.0)))) * 0.7;

    // Reversed edges on purpose: the guarded smoothstep makes this 1 at the bottom
    // edge, falling to 0 at uv.y = 0.45.
    float blades = smoothstep(0.6, 1.0, sin(P.x * 180.0 + fbm2(vec2(P.x * 8.0, P.y * 1.0)) * 12.0))
                 * smoothstep(0.45, 0.0, uv.y);

    vec3 fol = mix(dark, vec3(0.32, 0.36, 0.18), clamp((leaf + blades) * Foliage, 0.0, 1.0));

    // Six petals, drawn only where the person is.
    float fl = 0.0;
    if (Flower > 0.0) {
        vec2 fc = vec2(ASPECT() * 0.5, 0.72);
        float rr = length(P - fc);
        float pet = 0.07 * (0.7 + 0.3 * cos(6.0 * atan(P.y - fc.y, P.x - fc.x)));
        fl = (1.0 - smoothstep(pet - 0.01, pet, rr)) * Flower * m;
    }

    vec3 col = mix(paper, fol, sil);
    col = mix(col, vec3(1.0, 0.42, 0.22), fl)
        + vec3(1.0, 0.4, 0.2) * exp(-18.0 * length(P - vec2(ASPECT() * 0.5, 0.72))) * Flower * 0.35 * m;

    fragColor = finish(col, max(max(sil, fl), Background), uv);
}
