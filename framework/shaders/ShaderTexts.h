// The framework's GLSL texts, embedded from the .glsl files beside this one.
#pragma once

// Every text of the build's list of framework GLSL files, in its order:
// the name of its k<Name> constant, its file in the source tree, the text.
struct EmbeddedText {
    const char* name;
    const char* file;
    const char* text;
};
extern const EmbeddedText kFrameworkShaderFiles[];
extern const int kFrameworkShaderFilesCount;

// Shared by every framework pass.
extern const char kFullScreenVS[];
extern const char kCaptureFS[];
extern const char kCopyFS[];

// Analysis passes.
extern const char kMaskFS[];
extern const char kBlurFS[];
extern const char kRevealFS[];
extern const char kPhysFS[];
extern const char kPhysGradientFS[];
extern const char kInertiaFS[];
extern const char kInertiaBlocksFS[];
extern const char kStabInputFS[];
extern const char kStabFieldFS[];

// Debris: the shared prefix of its programs, the reach of a piece (render,
// bounds and tile passes), the five passes, and the composite's tile quads.
extern const char kDebrisCommon[];
extern const char kDebrisReach[];
extern const char kDebrisStateFS[];
extern const char kDebrisAtlasFS[];
extern const char kDebrisRenderFS[];
extern const char kDebrisBoundsFS[];
extern const char kDebrisTilesFS[];
extern const char kDebrisTilesVS[];
