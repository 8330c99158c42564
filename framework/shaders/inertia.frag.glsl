#version 410 core

// Low-pass of the spring displacement, made once per frame for big outputs
// instead of per output pixel: a golden-angle disc of 9 taps, the centre
// counted twice, so the body moves as one piece instead of wobbling locally.

uniform sampler2D physTex;  // ba: spring displacement
uniform float aspYX;        // viewport height / width: keeps the disc round on screen

in vec2 uv;
out vec4 fragColor;

void main()
{
    vec2 Dm = vec2(0.0);
    for (int k = 0; k < 9; k++) {
        float angle = 2.39996 * float(k);
        // Radius in picture heights.
        float radius = k == 0 ? 0.0 : 0.04 * sqrt(float(k) / 8.0);
        vec2 o = vec2(cos(angle) * radius * aspYX, sin(angle) * radius);
        float weight = k == 0 ? 2.0 : 1.0;
        Dm += texture(physTex, clamp(uv + o, 0.0, 1.0)).ba * weight;
    }
    fragColor = vec4(Dm / 10.0, 0.0, 1.0);
}
