// Per piece, what the tile pass needs to list it, made once a frame instead
// of once a tile: texel (i, 0) its projected centre, its reach (-1 for a
// piece that draws nothing) and its floor shadow's strength under its
// centre; texel (i, 1) the centre and radius of the disc its coverage can
// fill (-1 for none) and the shadow's squared width.

uniform sampler2D s0Tex, s1Tex, s2Tex, s3Tex;

void main()
{
    int i = int(gl_FragCoord.x);
    vec4 s0 = piece(s0Tex, i);
    vec4 s1 = piece(s1Tex, i);
    vec4 s2 = piece(s2Tex, i);
    Reach r = reachOf(s0, s2, piece(s3Tex, i));
    float life = s1.x;
    if (gl_FragCoord.y < 1.0) {
        float hgt = s0.y - 0.03;
        float shadow = life >= 0.001 && hgt < 0.2 ? exp(-12.0 * max(hgt, 0.0)) * 0.5 : 0.0;
        fragColor = vec4(r.cp, life > 0.0 ? r.ext : -1.0, shadow);
    } else {
        Core k = coreOf(s1, s2, r);
        vec2 c = (mQuant > 0.5 ? k.snap : r.cp + k.shift) + k.mid;
        fragColor = vec4(c, k.sz > 1e-6 ? k.radius : -1.0, max(2.0 * r.sz0 * r.sz0, 1e-6));
    }
}
