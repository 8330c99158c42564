#version 410 core

// Plain texel copy; linear filtering resamples when source and target sizes
// differ.

uniform sampler2D src;

in vec2 uv;
out vec4 fragColor;

void main()
{
    fragColor = texture(src, uv);
}
