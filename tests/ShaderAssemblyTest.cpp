// Text-only checks of the shader assembly: the safe-math rewrite, the
// entry-point rename, the i_uv redirect and the order of the pieces.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/ShaderAssembly.h"

// Declared outside the unnamed namespace on purpose of linkage: inside it these names would be
// internal to this file and would not refer to the shader texts defined elsewhere.
extern const char kSafeMath[];
extern const char kCommon[];
extern const char kMainWrapper[];
extern const char kPreWrapper[];
extern const char kStateWrapper[];

namespace {

// Moves on by one character, not by the length of what, so overlapping matches count. The sampler
// test needs this: two identical declarations back to back share the newline between them, and a
// longer step would miss the second.
size_t CountOf(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

struct RewriteCase {
    const char* label;
    const char* input;
    const char* expected;
};

void PrintTo(const RewriteCase& c, std::ostream* os) { *os << c.label; }

// A name is rewritten when it is a whole identifier, does not follow a dot, and is followed by an
// opening parenthesis with at most spaces or tabs between. A line break there stops the rewrite.
// In "log2(x)+log(y)" the shorter name must not match inside the longer one, nor may a finished
// fxLog2 be prefixed again.
const RewriteCase kRewriteCases[] = {
    {"plain call", "a = smoothstep(0.0,1.0,x);", "a = fxSmoothstep(0.0,1.0,x);"},
    {"spaces and tabs before the parenthesis", "smoothstep \t (a,b,x)", "fxSmoothstep \t (a,b,x)"},
    {"line break before the parenthesis", "smoothstep\n(a,b,x)", "smoothstep\n(a,b,x)"},
    {"already guarded", "fxSmoothstep(a,b,x)", "fxSmoothstep(a,b,x)"},
    {"inversesqrt keeps its tail", "inversesqrt(x)", "inversesqrt(x)"},
    {"log2 and log each once", "log2(x)+log(y)", "fxLog2(x)+fxLog(y)"},
    {"member access", "a.pow(x)", "a.pow(x)"},
    {"underscore prefix", "_sqrt(x)", "_sqrt(x)"},
    {"digit prefix", "x2sqrt(x)", "x2sqrt(x)"},
    {"longer identifier", "mypow(x) + power(y)", "mypow(x) + power(y)"},
    {"name ends the text", "x = pow", "x = pow"},
    {"name and blanks end the text", "x = pow  ", "x = pow  "},
    {"name not called", "float sqrtScale = 1.0;", "float sqrtScale = 1.0;"},
    {"nested calls", "sqrt(sqrt(x))", "fxSqrt(fxSqrt(x))"},
    {"start of text", "pow(a,b)", "fxPow(a,b)"},
    {"comments are text too", "// sqrt(2) here", "// fxSqrt(2) here"},
    {"all seven", "smoothstep( normalize( sqrt( pow( atan( log2( log(",
     "fxSmoothstep( fxNormalize( fxSqrt( fxPow( fxAtan( fxLog2( fxLog("},
};

class SafeMathRewriteTest : public testing::TestWithParam<RewriteCase> {};

TEST_P(SafeMathRewriteTest, RewritesOnlyWholeNameCalls) {
    // The rewrite works on plain text, so the inputs can be fragments that no GLSL compiler would
    // accept, such as the unclosed calls in the last case.
    EXPECT_EQ(fx::SafeMathRewrite(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, SafeMathRewriteTest, testing::ValuesIn(kRewriteCases),
                         [](const testing::TestParamInfo<RewriteCase>& info) {
                             // Labels become test names, so they must stay distinct once other
                             // characters turn into underscores: "log2 and log each once" becomes
                             // log2_and_log_each_once.
                             std::string name;
                             for (const char* c = info.param.label; *c; ++c)
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             return name;
                         });

// Holds one exact "void main()" and one i_uv, so a test can see whether the entry point was
// renamed and the coordinate redirected.
const char* kSimpleEffect = "void main()\n{\n    fragColor = texture(inputTexture, i_uv);\n}\n";

TEST(AssembleMainSource, StartsWithTheSwitchBlock) {
    // Filled by position, in the order of the #define lines: generic inertia, 3D, motion reveal,
    // brand. The last is false, hence FX_BRAND 0 in the expected text.
    fx::ShaderSwitches on{true, true, true, false};
    EXPECT_EQ(fx::AssembleMainSource(kSimpleEffect, on)
                  .rfind("#define FX_GENERIC_INERTIA 1\n#define FX_MAKE_3D 1\n"
                         "#define FX_MOTION_REVEAL 1\n#define FX_BRAND 0\n",
                         0),
              0u);
    EXPECT_EQ(fx::AssembleMainSource(kSimpleEffect, fx::ShaderSwitches{})
                  .rfind("#define FX_GENERIC_INERTIA 0\n#define FX_MAKE_3D 0\n"
                         "#define FX_MOTION_REVEAL 0\n#define FX_BRAND 0\n",
                         0),
              0u);
}

TEST(AssembleMainSource, PiecesInOrderAndLibraryNotRewritten) {
    const std::string source = fx::AssembleMainSource(kSimpleEffect, {});
    // Looks for the library's whole text, so a single call changed inside it by the safe-math
    // rewrite would make the search fail.
    const size_t safeMath = source.find(kSafeMath);
    const size_t common = source.find("WuqFX common");
    const size_t effect = source.find("void fxMainWuq()");
    // Searches from the end because the wrapper comes last. The effect's own entry point has
    // become fxMainWuq by then.
    const size_t wrapper = source.rfind("void main()");
    ASSERT_NE(safeMath, std::string::npos) << "safe-math library must be included verbatim";
    EXPECT_LT(safeMath, common);
    EXPECT_LT(common, effect);
    EXPECT_LT(effect, wrapper);
    EXPECT_NE(source.find("texture(inputTexture, fxUV)"), std::string::npos);
}

struct EntryCase {
    const char* label;
    const char* effect;
    size_t renamed;     // "void fxMainWuq()" occurrences
    size_t plainMains;  // "void main()" occurrences, the wrapper's included
};

TEST(AssembleMainSource, RenamesOnlyTheFirstExactEntryPoint) {
    // The match is on the exact text "void main()". The spellings "void main ()" and "void
    // main(void)" are left alone, so the one plain main counted is the wrapper's. With the comment
    // first, the comment's text is the match that gets renamed; the effect's own main stays and
    // counts with the wrapper's, giving 2.
    const EntryCase cases[] = {
        {"exact", "void main()\n{ fragColor = vec4(0.0); }\n", 1, 1},
        {"space before parenthesis", "void main ()\n{ fragColor = vec4(0.0); }\n", 0, 1},
        {"void parameter list", "void main(void)\n{ fragColor = vec4(0.0); }\n", 0, 1},
        {"comment first", "// void main() is below\nvoid main()\n{ fragColor = vec4(0.0); }\n", 1,
         2},
    };
    for (const EntryCase& c : cases) {
        const std::string source = fx::AssembleMainSource(c.effect, {});
        EXPECT_EQ(CountOf(source, "void fxMainWuq()"), c.renamed) << c.label;
        EXPECT_EQ(CountOf(source, "void main()"), c.plainMains) << c.label;
    }
}

TEST(AssembleMainSource, RedirectsEveryIUvSubstring) {
    // The replacement ignores identifier borders, so my_i_uvx turns into my_fxUVx. Declaration and
    // uses change alike, which keeps the names consistent.
    const std::string source =
        fx::AssembleMainSource("vec2 my_i_uvx;\nvoid main()\n{ my_i_uvx = i_uv; }\n", {});
    EXPECT_NE(source.find("vec2 my_fxUVx;"), std::string::npos);
    EXPECT_NE(source.find("my_fxUVx = fxUV;"), std::string::npos);
}

TEST(AssemblePassSource, KeepsTheEffectCoordinateAndCallsThePassFunction) {
    const struct {
        fx::PassKind kind;
        const char* define;
        const char* wrapper;
    } kinds[] = {{fx::PassKind::kPre, "#define FX_PRE 1\n", kPreWrapper},
                 {fx::PassKind::kState, "#define FX_STATE 1\n", kStateWrapper}};
    for (const auto& k : kinds) {
        // Unlike the main program, a pass keeps i_uv, renames the effect's main to fxUnusedMainWuq
        // and carries no switch block. Its wrapper goes through the safe-math rewrite, so the
        // search below uses the rewritten text.
        const std::string source = fx::AssemblePassSource(kSimpleEffect, k.kind);
        EXPECT_EQ(source.rfind(k.define, 0), 0u) << k.define;
        EXPECT_NE(source.find("void fxUnusedMainWuq()"), std::string::npos);
        EXPECT_NE(source.find("texture(inputTexture, i_uv)"), std::string::npos);
        EXPECT_NE(source.find(fx::SafeMathRewrite(k.wrapper)), std::string::npos);
        EXPECT_EQ(source.find("FX_GENERIC_INERTIA"), std::string::npos);
    }
}

// Every effect program declares each field stage's sampler once, ahead of
// the libraries and the effect, so any part of it may read the field.
TEST(AssembleSources, DeclareEachFieldStagesSamplerOnceAheadOfTheLibraries) {
    // The second name is made up, which shows that the declarations follow the list passed in.
    const std::vector<std::string> fields = {"revealField", "otherField"};
    const struct {
        const char* program;
        std::string source;
    } programs[] = {
        {"main", fx::AssembleMainSource(kSimpleEffect, {}, fields)},
        {"pre-pass", fx::AssemblePassSource(kSimpleEffect, fx::PassKind::kPre, fields)},
        {"state", fx::AssemblePassSource(kSimpleEffect, fx::PassKind::kState, fields)},
    };
    for (const auto& p : programs)
        for (const std::string& field : fields) {
            // The newlines on both sides make this match a whole line, so a declaration inside a
            // longer line does not count.
            const std::string declaration = "\nuniform sampler2D " + field + ";\n";
            EXPECT_EQ(CountOf(p.source, declaration), 1u) << p.program << ", " << field;
            EXPECT_LT(p.source.find(declaration), p.source.find(kSafeMath))
                << p.program << ", " << field;
        }
}

}  // namespace
