#version 410 core
// The quad's texture coordinate covers 0..1; hosts may hand over a texture
// larger than the picture, so the coordinate is scaled to the used part.
uniform vec2 maxUV;
layout(location = 0) in vec4 vPosition;
layout(location = 1) in vec2 vUV;
out vec2 i_uv;
void main()
{
    gl_Position = vPosition;
    i_uv = vUV * maxUV;
}
