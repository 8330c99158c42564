// Turns an effect's fragment shader, written as a whole program with its own
// `void main()`, into the sources the framework compiles. Pure text work: no
// GL, so it runs in the constructor.
#pragma once

#include <string>
#include <vector>

namespace fx {

// Compile-time feature switches written at the top of the main source.
struct ShaderSwitches {
    bool genericInertia = false;  // FX_GENERIC_INERTIA
    bool make3D = false;          // FX_MAKE_3D
    bool motionReveal = false;    // FX_MOTION_REVEAL
    bool brand = false;           // FX_BRAND
};

// Rewrites calls of smoothstep, normalize, sqrt, pow, atan, log2 and log to
// their guarded fx* versions. A call is a whole name (not preceded by a
// letter, digit, '.' or '_') followed by optional spaces or tabs and '('.
std::string SafeMathRewrite(std::string text);

// The main program's source: switches, declarations (with a sampler for
// each of `fields`, the field stages' outputs), the safe-math library, then
// the common library, the effect (entry point renamed fxMainWuq, i_uv
// redirected to the displaceable fxUV) and the framework's main, rewritten.
std::string AssembleMainSource(const std::string& effectSource, const ShaderSwitches& switches,
                               const std::vector<std::string>& fields = {});

// Sources of the optional memory passes, declaring the same `fields`; the
// effect's own main survives as fxUnusedMainWuq and the wrapper calls fxPre
// or fxState instead.
enum class PassKind { kPre, kState };
std::string AssemblePassSource(const std::string& effectSource, PassKind kind,
                               const std::vector<std::string>& fields = {});

}  // namespace fx
