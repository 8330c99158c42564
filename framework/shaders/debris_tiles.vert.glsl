#version 410 core

// The debris composite as one quad per screen tile, drawn as instances of a
// four-vertex strip: a tile where neither a piece nor a floor shadow is
// listed collapses to a point and costs nothing, as the picture under it is
// drawn by a plain pass. Without the lists, one instance covers the viewport.

uniform sampler2D tileTex;
uniform float useTiles;
uniform vec2 viewSize;  // host viewport, pixels
uniform float tileSize;

out vec2 uv;

void main()
{
    // Strip corners (0, 0), (1, 0), (0, 1), (1, 1).
    vec2 corner = vec2(float(gl_VertexID & 1), float(gl_VertexID >> 1));
    vec2 lo = vec2(0.0);
    vec2 hi = viewSize;
    bool listed = true;
    if (useTiles > 0.5) {
        int columns = textureSize(tileTex, 0).x / 2;
        ivec2 tile = ivec2(gl_InstanceID % columns, gl_InstanceID / columns);
        listed = texelFetch(tileTex, ivec2(2 * tile.x, tile.y), 0) != vec4(0.0) ||
                 texelFetch(tileTex, ivec2(2 * tile.x + 1, tile.y), 0) != vec4(0.0);
        lo = vec2(tile) * tileSize;
        hi = min(lo + tileSize, viewSize);
    }
    uv = mix(lo, hi, corner) / viewSize;
    gl_Position = listed ? vec4(uv * 2.0 - 1.0, 0.0, 1.0) : vec4(-2.0, -2.0, 0.0, 1.0);
}
