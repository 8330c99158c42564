// fxrun validate against a plug-in that misbehaves in one chosen way: the
// group made for that fault must fail the case that shows it, and the same
// case must pass when the plug-in behaves. A crash must fail its case and
// the validator must go on with the next one.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "FxrunProcess.h"

namespace {

using rendertest::FxrunResult;
using rendertest::RunFxrun;

struct Fault {
    const char* mode;      // FX_MISBEHAVE
    const char* group;
    const char* caseName;  // the row that must fail
    const char* evidence;  // words its detail must contain
};

const Fault kFaults[] = {
    {"default-outside-range", "identity", "parameter 0 Level", "default outside the range"},
    {"draws-without-input", "entry-points", "input record: null record", "GL_INVALID_OPERATION"},
    {"invalid-colour", "parameters", "Level = 2", "not valid premultiplied colour"},
    {"crash-out-of-range", "parameters", "Preset = NaN", "crashed"},
    {"leak-texture", "lifecycle", "instances made, resized and removed", "textures:"},
    {"program-bound", "lifecycle", "instances made, resized and removed", "current program"},
    {"shared-counter", "instances", "two instances, one context", "differs from the solo run"},
    {"leak-per-load", "reload", "library loaded, used and unloaded again", "textures:"},
    {"blend-left-on", "host-state", "clean state, twice", "blend: off -> on"},
    {"texture-left-bound", "host-state", "clean state, twice", "2D texture on unit 3"},
    {"ignore-padding", "sizes", "input with padding beyond the picture, 64x36", "differs from the unpadded"},
    {"assumes-time-advances", "clocks", "time standing still", "not valid premultiplied colour"},
};

// Test names show the mode, not the struct's bytes.
void PrintTo(const Fault& fault, std::ostream* out) { *out << fault.mode; }

struct Row {
    std::string result;
    std::string detail;
};

// The row of a case in a group's table: "  <case>  <result>  <detail>".
std::optional<Row> FindRow(const std::string& report, const std::string& caseName) {
    std::istringstream lines(report);
    std::string line;
    while (std::getline(lines, line)) {
        const std::string prefix = "  " + caseName + "  ";
        if (line.rfind(prefix, 0) != 0) continue;
        std::istringstream rest(line.substr(prefix.size()));
        Row row;
        rest >> row.result;
        std::getline(rest, row.detail);
        return row;
    }
    return std::nullopt;
}

FxrunResult Validate(const std::string& group, const std::string& mode) {
    return RunFxrun({{"validate", MISBEHAVING_PLUGIN, "--level", "1", "--only", group},
                     {"FX_MISBEHAVE=" + mode},
                     {}});
}

class ValidatorFaults : public testing::TestWithParam<Fault> {};

TEST_P(ValidatorFaults, TheGroupFailsTheCaseThatShowsTheFault) {
    const Fault& fault = GetParam();
    const FxrunResult broken = Validate(fault.group, fault.mode);
    EXPECT_EQ(broken.exitCode, 11) << broken.out << broken.err;
    const auto row = FindRow(broken.out, fault.caseName);
    ASSERT_TRUE(row) << "no row '" << fault.caseName << "' in:\n" << broken.out;
    EXPECT_EQ(row->result, "FAIL") << broken.out;
    EXPECT_NE(row->detail.find(fault.evidence), std::string::npos) << row->detail;
}

TEST_P(ValidatorFaults, TheSameCasePassesWhenThePluginBehaves) {
    const Fault& fault = GetParam();
    const FxrunResult clean = Validate(fault.group, "");
    const auto row = FindRow(clean.out, fault.caseName);
    ASSERT_TRUE(row) << "no row '" << fault.caseName << "' in:\n" << clean.out << clean.err;
    EXPECT_EQ(row->result, "pass") << row->detail;
}

INSTANTIATE_TEST_SUITE_P(Modes, ValidatorFaults, testing::ValuesIn(kFaults),
                         [](const testing::TestParamInfo<Fault>& info) {
                             std::string name = info.param.mode;
                             for (char& c : name) {
                                 if (c == '-') c = '_';
                             }
                             return name;
                         });

TEST(Validator, GoesOnAfterACrashInTheCaseAfterIt) {
    const FxrunResult result = Validate("parameters", "crash-out-of-range");
    // Every value of Preset crashes but the ends of its range; each crash
    // fails its own case, and the cases after it still run.
    const auto crashed = FindRow(result.out, "Preset = -1");
    const auto after = FindRow(result.out, "Preset = max 2");
    ASSERT_TRUE(crashed && after) << result.out;
    EXPECT_EQ(crashed->result, "FAIL");
    EXPECT_EQ(after->result, "pass") << after->detail;
    EXPECT_NE(result.out.find("parameters: "), std::string::npos);
}

TEST(Validator, RefusesABadCommandLine) {
    const struct {
        std::vector<std::string> arguments;
        int exitCode;
        const char* message;
    } cases[] = {
        {{"validate"}, 2, "takes exactly one plug-in"},
        {{"validate", MISBEHAVING_PLUGIN, "--level", "6"}, 2, "--level takes 1 to 5"},
        {{"validate", MISBEHAVING_PLUGIN, "--only", "colour"}, 2, "no group named 'colour'"},
        {{"validate", "/nonexistent/plugin.so"}, 3, "plugin.so"},
    };
    for (const auto& c : cases) {
        const FxrunResult result = RunFxrun(c.arguments);
        EXPECT_EQ(result.exitCode, c.exitCode) << c.message << "\n" << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    }
}

}  // namespace
