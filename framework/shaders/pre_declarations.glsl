#define FX_PRE 1
vec2 fxUV;
vec2 fxUV0;
