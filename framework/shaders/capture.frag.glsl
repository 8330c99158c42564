#version 410 core

// A host texture may be larger than the picture it carries; only the visible
// part is stretched over the target, so later readers can use plain uv.

uniform sampler2D inputTexture;
uniform vec2 maxUV;

in vec2 uv;
out vec4 fragColor;

void main()
{
    fragColor = texture(inputTexture, uv * maxUV);
}
