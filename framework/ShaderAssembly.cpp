/*
 * Builds GLSL sources by joining texts in a fixed order: declarations first, then the samplers of
 * the fields, the safe-math library and the body. The body is the common library, the effect and a
 * wrapper, and it alone goes through the safe-math rewrite. The library stays outside it, since a
 * built-in called there would otherwise become a call to a guarded version.
 */
#include "framework/ShaderAssembly.h"

#include <cstddef>

extern const char kSafeMath[];
extern const char kCommon[];
extern const char kMainWrapper[];
extern const char kPreWrapper[];
extern const char kStateWrapper[];
extern const char kMainDeclarations[];
extern const char kPreDeclarations[];
extern const char kStateDeclarations[];

namespace fx {

namespace {

struct Rewrite {
    const char* name;
    const char* safeName;
};

// Order matters: log2 goes before log so that each name is handled once.
constexpr Rewrite kRewrites[] = {
    {"smoothstep", "fxSmoothstep"}, {"normalize", "fxNormalize"}, {"sqrt", "fxSqrt"},
    {"pow", "fxPow"},               {"atan", "fxAtan"},           {"log2", "fxLog2"},
    {"log", "fxLog"},
};

// The '.' is here so that a member such as `a.pow` does not count as a whole name.
bool IsIdentifierTail(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '.' || c == '_';
}

// Renames the first exact `void main()` only; a source with another spacing comes back unchanged.
// The effect's entry must give up the name because the wrapper after it brings the program's
// `main`.
std::string RenameFirstMain(std::string source, const char* newName) {
    static const std::string kEntry = "void main()";
    const size_t at = source.find(kEntry);
    if (at != std::string::npos) source.replace(at, kEntry.size(), newName);
    return source;
}

std::string SamplerDeclarations(const std::vector<std::string>& fields) {
    std::string declarations;
    for (const std::string& field : fields) declarations += "uniform sampler2D " + field + ";\n";
    return declarations;
}

// The search resumes after the inserted text, so a `to` that contains `from` is not replaced
// again. `from` must not be empty, as an empty string matches everywhere.
std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
    size_t at = 0;
    while ((at = text.find(from, at)) != std::string::npos) {
        text.replace(at, from.size(), to);
        at += to.size();
    }
    return text;
}

}  // namespace

std::string SafeMathRewrite(std::string text) {
    for (const Rewrite& rewrite : kRewrites) {
        const std::string name = rewrite.name;
        const std::string safeName = rewrite.safeName;
        size_t at = 0;
        while ((at = text.find(name, at)) != std::string::npos) {
            // The blanks are skipped for the test only and stay in the text: `pow (x, 2.0)`
            // becomes `fxPow (x, 2.0)`, while `my_pow(x)` is left alone. Arguments are still
            // scanned, so `sqrt(sqrt(x))` has both names changed. Comments are not told apart from
            // code.
            const bool wholeName = at == 0 || !IsIdentifierTail(text[at - 1]);
            size_t next = at + name.size();
            while (next < text.size() && (text[next] == ' ' || text[next] == '\t')) ++next;
            if (wholeName && next < text.size() && text[next] == '(') {
                text.replace(at, name.size(), safeName);
                at += safeName.size();
            } else {
                at += 1;
            }
        }
    }
    return text;
}

std::string AssembleMainSource(const std::string& effectSource, const ShaderSwitches& switches,
                               const std::vector<std::string>& fields) {
    std::string effect = RenameFirstMain(effectSource, "void fxMainWuq()");
    // This works on plain text, so a longer name changes too: `i_uv2` becomes `fxUV2`. Only the
    // effect is redirected; the common library and the wrapper can still read the real `i_uv`.
    effect = ReplaceAll(std::move(effect), "i_uv", "fxUV");
    const std::string body =
        SafeMathRewrite(std::string(kCommon) + effect + kMainWrapper);

    // Each switch is defined as 0 or 1, so shader code must test it with `#if`; `#ifdef` would
    // hold even when it is off.
    auto flag = [](bool on) { return on ? "1" : "0"; };
    std::string source;
    source += "#define FX_GENERIC_INERTIA ";
    source += flag(switches.genericInertia);
    source += "\n#define FX_MAKE_3D ";
    source += flag(switches.make3D);
    source += "\n#define FX_MOTION_REVEAL ";
    source += flag(switches.motionReveal);
    source += "\n#define FX_BRAND ";
    source += flag(switches.brand);
    source += kMainDeclarations;
    source += SamplerDeclarations(fields);
    source += kSafeMath;
    source += body;
    return source;
}

std::string AssemblePassSource(const std::string& effectSource, PassKind kind,
                               const std::vector<std::string>& fields) {
    // Unlike the main source, `i_uv` is not redirected here, so the effect's functions read the
    // plain coordinate in these passes.
    const std::string effect = RenameFirstMain(effectSource, "void fxUnusedMainWuq()");
    const bool pre = kind == PassKind::kPre;
    const std::string body =
        SafeMathRewrite(std::string(kCommon) + effect + (pre ? kPreWrapper : kStateWrapper));
    return std::string(pre ? kPreDeclarations : kStateDeclarations) + SamplerDeclarations(fields) +
           kSafeMath + body;
}

}  // namespace fx
