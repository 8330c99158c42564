// Every assembled program compiles and links in a real GL 4.1 core context
// and passes the reference GLSL validator on its own.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <set>
#include <fstream>
#include <string>
#include <vector>

#include "GLTestSupport.h"
#include "effects/IMAG_Ghostweave.h"
#include "framework/FXBase.h"
#include "framework/ProgramRegistry.h"
#include "framework/debris/Debris.h"
#include "framework/shaders/ShaderTexts.h"
#include "gpu/ShaderProgram.h"

// POSIX leaves this declaration to the program. It hands the test's own environment to the
// validator process.
extern char** environ;

namespace gpu {
// Placed in gpu because gtest looks for PrintTo in the namespace of the printed type; ProgramCase
// is just an alias and adds no namespace.
void PrintTo(const ProgramText& program, std::ostream* os) { *os << program.name; }
}  // namespace gpu

namespace {

// An effect that opts into every memory pass and reads the body velocity
// itself, so the other branches of the assembly are compiled too.
const char* kMemoryEffectSource = R"glsl(
#ifdef FX_PRE
vec4 fxPre(vec2 uv) { return vec4(fbm2(uv * 4.0)); }
#endif
#ifdef FX_STATE
vec4 fxState(vec2 uv) { return max(stateAt(uv) * 0.9, srcPM(uv)); }
#endif
void main()
{
    vec2 uv = i_uv / maxUV;
    vec2 v = bodyVel(uv);
    fragColor = safePM(srcPM(uv) + vec4(v, 0.0, 0.0) + preAt(uv) * 0.1 + stateCell(uv) * 0.1);
}
)glsl";

// The opt-ins come before SetupEffect, which then assembles the pre-pass and state programs along
// with the main one. They use default arguments here, except for the two echo frames.
class MemoryEffect : public fx::FXBase {
public:
    MemoryEffect() {
        EnablePre();
        EnableState();
        EnableHistory(2);
        SetupEffect(kMemoryEffectSource, false, 3, 2);
    }
};

using ProgramCase = gpu::ProgramText;

// Every program the plug-in builds: the effects' assembled ones, and every
// one the framework registers.
std::vector<ProgramCase> AllPrograms() {
    // Called while gtest expands the parameterised suite, before the test bodies ask for a GL
    // context, so building these effects and their sources must work on text alone.
    IMAG_Ghostweave ghostweave;
    MemoryEffect memory;
    std::vector<ProgramCase> programs = {
        {"ghostweave_main", ghostweave.VertexSource(),
         ghostweave.WrapFragmentSource(ghostweave.MainSource())},
        {"memory_main", memory.VertexSource(), memory.WrapFragmentSource(memory.MainSource())},
        {"memory_pre", memory.VertexSource(), memory.WrapFragmentSource(memory.Config().preSource)},
        {"memory_state", memory.VertexSource(),
         memory.WrapFragmentSource(memory.Config().stateSource)},
    };
    // Moves the texts out of the elements, which relies on RegisteredPrograms() returning a fresh
    // container. Elements of a shared one would be left emptied for later callers.
    for (gpu::ProgramText& program : fx::RegisteredPrograms()) programs.push_back(std::move(program));
    return programs;
}

// `stage` "frag" or "vert".
int RunValidator(const std::string& path, const char* stage, std::string* output) {
    // Returns the validator's exit code, or -1 if it could not be started or did not exit
    // normally. Both output streams are collected in a log file next to the source and copied to
    // output.
    const std::string log = path + ".log";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // File actions run in the order they were added. Standard output must already point at the log
    // when standard error is duplicated from it; the other way round, errors would go to the
    // test's own output.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    // posix_spawn wants mutable pointers and a closing nullptr. The pointers refer to strings that
    // outlive the call.
    std::vector<char*> argv = {const_cast<char*>(GLSLANG_VALIDATOR), const_cast<char*>("-S"),
                               const_cast<char*>(stage), const_cast<char*>("-C"),
                               const_cast<char*>(path.c_str()), nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, GLSLANG_VALIDATOR, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn reports failure through its return value. There is no child to wait for then,
    // and output keeps its old content.
    if (spawned != 0) return -1;
    int status = 0;
    // Waits before reading, so the log is complete, and reaps the child.
    waitpid(pid, &status, 0);
    std::ifstream in(log);
    output->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class ShaderProgramsTest : public testing::TestWithParam<ProgramCase> {};

TEST_P(ShaderProgramsTest, LinksInTheRealContext) {
    // The context has to exist before the first GL call, and Compile makes GL calls.
    testsupport::Context();
    gpu::ShaderProgram program;
    ASSERT_TRUE(program.Compile(GetParam())) << GetParam().name;
    EXPECT_TRUE(glIsProgram(program.Name()));
    program.Release();
}

TEST_P(ShaderProgramsTest, PassesTheReferenceValidator) {
    const struct {
        const char* stage;
        // References into the test parameter, which outlives the test body, so the long sources
        // are not copied.
        const std::string& text;
    } stages[] = {{"frag", GetParam().fragment}, {"vert", GetParam().vertex}};
    for (const auto& stage : stages) {
        const std::string path =
            std::string(TEST_OUTPUT_DIR) + "/" + GetParam().name + "." + stage.stage;
        {
            // The inner scope closes the stream, so the whole text is on disk before the validator
            // opens the file.
            std::ofstream out(path);
            out << stage.text;
        }
        std::string output;
        EXPECT_EQ(RunValidator(path, stage.stage, &output), 0) << stage.stage << ":\n" << output;
    }
}

INSTANTIATE_TEST_SUITE_P(Assembled, ShaderProgramsTest, testing::ValuesIn(AllPrograms()),
                         [](const testing::TestParamInfo<ProgramCase>& info) {
                             // Changes the characters in place: "mask+FX_MOTION_HISTORY" becomes
                             // mask_FX_MOTION_HISTORY. Program names must stay distinct after
                             // this, as gtest rejects duplicates.
                             std::string name = info.param.name;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

// Each program once, every one whole (a library text or a part of the
// debris's programs has no #version of its own), none of the stages' missing.
TEST(ShaderRegistry, HoldsEveryProgramTheStagesBuildOnceByName) {
    std::set<std::string> names;
    for (const gpu::ProgramText& program : fx::RegisteredPrograms()) {
        EXPECT_TRUE(names.insert(program.name).second) << program.name << " twice";
        // GLSL wants #version ahead of other code, so a text that starts with it can stand as a
        // shader of its own.
        EXPECT_EQ(program.fragment.rfind("#version", 0), 0u) << program.name;
    }
    // A lower bound, not the full list: further registered programs are accepted, a missing one
    // fails.
    const std::set<std::string> analysis = {
        "stab_input", "mask", "mask+FX_MOTION_HISTORY", "blur", "stab_field", "reveal",
        "phys_gradient", "phys", "inertia_blocks", "inertia", "copy", "capture"};
    for (const std::string& name : analysis) EXPECT_EQ(names.count(name), 1u) << name;
    for (const gpu::ProgramText& debris : fx::Debris::ProgramSources())
        EXPECT_EQ(names.count(debris.name), 1u) << debris.name;
    EXPECT_THROW(fx::RegisteredProgram("debris_state"), std::out_of_range)
        << "a text that needs the debris prefix is no program of its own";
}

// Each failure's log goes out under the prefix of its stage, which users
// search their host's console for; a program that does not link is told as
// the fragment stage's.
TEST(ShaderProgram, ABrokenSourceFailsWithItsLog) {
    testsupport::Context();
    IMAG_Ghostweave ghostweave;
    // Both stages compile; the fragment stage's input has another type than
    // the vertex stage's output.
    const std::string unlinkedVertex =
        "#version 410 core\nout vec2 side;\nvoid main() { side = vec2(0.0); gl_Position = vec4(0.0); }\n";
    const std::string unlinkedFragment =
        "#version 410 core\nin vec3 side;\nout vec4 colour;\nvoid main() { colour = vec4(side, 1.0); }\n";
    const struct {
        const char* name;
        std::string vertex, fragment;
        const char* prefix;
    } cases[] = {
        {"broken", ghostweave.VertexSource(),
         ghostweave.WrapFragmentSource("void main() { fragColor = nope; }"), "Fragment Shader error: broken: "},
        {"broken vertex", "#version 410 core\nvoid main() { gl_Position = nope; }\n",
         ghostweave.WrapFragmentSource("void main() { fragColor = vec4(1.0); }"),
         "Vertex Shader error: broken vertex: "},
        {"unlinked", unlinkedVertex, unlinkedFragment, "Fragment Shader error: unlinked: "},
    };
    for (const auto& c : cases) {
        gpu::ShaderProgram program;
        testing::internal::CaptureStdout();
        const bool ok = program.Compile(c.name, c.vertex, c.fragment);
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_FALSE(ok) << c.name;
        EXPECT_FALSE(program.Ready()) << c.name;
        EXPECT_EQ(printed.rfind(c.prefix, 0), 0u) << printed;
        // The log itself follows the prefix.
        EXPECT_GT(printed.size(), std::strlen(c.prefix) + 2) << printed;
    }
}

}  // namespace
