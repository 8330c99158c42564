#version 410 core

// A host texture may be larger than the picture it carries; only the visible
// part is stretched over the target, so later readers can use plain uv.

uniform sampler2D inputTexture;
uniform vec2 maxUV;

in vec2 uv;
out vec4 fragColor;

void main()
{
    // Stop at the centres of the picture's edge texels: padding beyond them
    // must not be blended in.
    vec2 h = 0.5 / vec2(textureSize(inputTexture, 0));
    fragColor = texture(inputTexture, clamp(uv * maxUV, h, maxUV - h));
}
