#version 410 core

// Shared by every framework pass: the screen quad already spans clip space,
// so the position goes through untouched and only the texture coordinate is
// handed on.

layout(location = 0) in vec4 vPosition;
layout(location = 1) in vec2 vUV;

out vec2 uv;

void main()
{
    gl_Position = vPosition;
    uv = vUV;
}
