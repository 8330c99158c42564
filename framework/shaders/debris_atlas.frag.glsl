// Debris atlas: 12 x 8 tiles of 32 x 32 texels, tile of piece i at column
// i mod 12, row i div 12. A tile is cut from the effect's picture in its
// piece's birth frame and copied unchanged in every other frame.

uniform sampler2D fxTex;
uniform sampler2D prevAtlas;
uniform sampler2D s0Tex;  // new stage 0: position
uniform sampler2D s2Tex;  // new stage 2: size, spawned
uniform float aspect;

void main()
{
    vec2 tile = floor(uv * vec2(12.0, 8.0));
    int id = int(tile.y) * 12 + int(tile.x);
    vec4 s2 = piece(s2Tex, id);
    if (s2.z < 0.5) {
        fragColor = texture(prevAtlas, uv);
        return;
    }
    vec2 loc = fract(uv * vec2(12.0, 8.0)) * 2.0 - 1.0;
    vec2 pos = piece(s0Tex, id).xy;
    // A square of side 2 size frame heights centred on the point of birth.
    fragColor = texture(fxTex, pos + loc * s2.x * vec2(1.0 / aspect, 1.0));
}
