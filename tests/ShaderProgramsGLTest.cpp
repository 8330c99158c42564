// Every assembled program compiles and links in a real GL 4.1 core context
// and passes the reference GLSL validator on its own.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "GLTestSupport.h"
#include "effects/IMAG_Ghostweave.h"
#include "framework/FXBase.h"
#include "framework/debris/Debris.h"
#include "framework/shaders/ShaderTexts.h"
#include "gpu/ShaderProgram.h"

extern char** environ;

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

class MemoryEffect : public fx::FXBase {
public:
    MemoryEffect() {
        EnablePre();
        EnableState();
        EnableHistory(2);
        SetupEffect(kMemoryEffectSource, false, 3, 2);
    }
};

struct ProgramCase {
    std::string label;
    std::string fragment;
    std::string vertex;
};

void PrintTo(const ProgramCase& c, std::ostream* os) { *os << c.label; }

std::vector<ProgramCase> AllPrograms() {
    IMAG_Ghostweave ghostweave;
    MemoryEffect memory;
    std::vector<ProgramCase> programs = {
        {"ghostweave_main", ghostweave.WrapFragmentSource(ghostweave.MainSource()),
         ghostweave.VertexSource()},
        {"memory_main", memory.WrapFragmentSource(memory.MainSource()), memory.VertexSource()},
        {"memory_pre", memory.WrapFragmentSource(memory.Config().preSource), memory.VertexSource()},
        {"memory_state", memory.WrapFragmentSource(memory.Config().stateSource), memory.VertexSource()},
    };
    for (const auto& debris : fx::Debris::ProgramSources())
        programs.push_back({debris.name, debris.fragment, debris.vertex ? debris.vertex : kFullScreenVS});
    return programs;
}

// `stage` "frag" or "vert".
int RunValidator(const std::string& path, const char* stage, std::string* output) {
    const std::string log = path + ".log";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    std::vector<char*> argv = {const_cast<char*>(GLSLANG_VALIDATOR), const_cast<char*>("-S"),
                               const_cast<char*>(stage), const_cast<char*>("-C"),
                               const_cast<char*>(path.c_str()), nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, GLSLANG_VALIDATOR, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    std::ifstream in(log);
    output->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class ShaderProgramsTest : public testing::TestWithParam<ProgramCase> {};

TEST_P(ShaderProgramsTest, LinksInTheRealContext) {
    testsupport::Context();
    gpu::ShaderProgram program;
    ASSERT_TRUE(program.Compile(GetParam().vertex, GetParam().fragment)) << GetParam().label;
    EXPECT_TRUE(glIsProgram(program.Name()));
    program.Release();
}

TEST_P(ShaderProgramsTest, PassesTheReferenceValidator) {
    const struct {
        const char* stage;
        const std::string& text;
    } stages[] = {{"frag", GetParam().fragment}, {"vert", GetParam().vertex}};
    for (const auto& stage : stages) {
        const std::string path =
            std::string(TEST_OUTPUT_DIR) + "/" + GetParam().label + "." + stage.stage;
        {
            std::ofstream out(path);
            out << stage.text;
        }
        std::string output;
        EXPECT_EQ(RunValidator(path, stage.stage, &output), 0) << stage.stage << ":\n" << output;
    }
}

INSTANTIATE_TEST_SUITE_P(Assembled, ShaderProgramsTest, testing::ValuesIn(AllPrograms()),
                         [](const testing::TestParamInfo<ProgramCase>& info) {
                             return info.param.label;
                         });

TEST(ShaderProgram, ABrokenSourceFailsWithItsLog) {
    testsupport::Context();
    IMAG_Ghostweave ghostweave;
    gpu::ShaderProgram program;
    testing::internal::CaptureStdout();
    const bool ok = program.Compile(ghostweave.VertexSource(),
                                    ghostweave.WrapFragmentSource("void main() { fragColor = nope; }"));
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(ok);
    EXPECT_FALSE(program.Ready());
    EXPECT_EQ(printed.rfind("Fragment Shader error: ", 0), 0u) << printed;
}

}  // namespace
