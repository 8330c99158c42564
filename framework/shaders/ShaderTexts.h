// The framework's GLSL texts, embedded from the .glsl files beside this one:
// `file.frag.glsl` as kFileFrag, `debris_tiles.vert.glsl` as kDebrisTilesVert
// (the build's embedded_names).
#pragma once

// Every GLSL file of the framework, in the order of their names: the name of
// its k<Name> constant, its file in the source tree, the text.
struct EmbeddedText {
    const char* name;
    const char* file;
    const char* text;
};
extern const EmbeddedText kFrameworkShaderFiles[];
extern const int kFrameworkShaderFilesCount;

// The vertex program of every pass drawn over the full-screen quad.
extern const char kFullscreenVert[];

// Debris: the shared prefix of its programs, the reach of a piece (render,
// bounds and tile passes), the five passes, and the composite's tile quads.
extern const char kDebrisCommon[];
extern const char kDebrisReach[];
extern const char kDebrisStateFrag[];
extern const char kDebrisAtlasFrag[];
extern const char kDebrisRenderFrag[];
extern const char kDebrisBoundsFrag[];
extern const char kDebrisTilesFrag[];
extern const char kDebrisTilesVert[];
