// fxrun validate against a plug-in that misbehaves in one chosen way: the
// group made for that fault must fail the case that shows it, and the same
// case must pass when the plug-in behaves. A crash must fail its case and
// the validator must go on with the next one. Against a plug-in written as
// third parties write them, each verdict must be the fair one: robustness
// a warning at level 1 and a failure at level 3, what cannot be judged
// said as information, and a broken contract a failure.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

#include "FxrunProcess.h"

namespace {

using rendertest::FxrunResult;
using rendertest::RunFxrun;
using rendertest::RunProgram;

// A file of this test process's own in the temporary folder, which other
// runs of these tests on the same machine share.
std::string TempFile(const std::string& name) {
    return testing::TempDir() + "/" + std::to_string(getpid()) + "-" + name;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

struct Fault {
    const char* mode;      // FX_MISBEHAVE
    const char* group;
    const char* caseName;  // the row that must fail
    const char* evidence;  // words its detail must contain
    // A robustness fault: a warning at level 1, a failure from level 3.
    bool robustness = false;
};

const Fault kFaults[] = {
    {"default-outside-range", "identity", "parameter 0 Level", "default 1.5 outside the range 0 .. 1"},
    {"draws-without-input", "entry-points", "input record: null record", "GL_INVALID_OPERATION"},
    {"invalid-colour", "parameters", "Level = 2", "not valid premultiplied colour", true},
    {"crash-out-of-range", "parameters", "Preset = NaN", "crashed", true},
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
    int failsFrom = 0;
    std::string detail;
};

// The row of a case in a group's table:
// "  <case>  <result>  level <N>  <detail>".
std::optional<Row> FindRow(const std::string& report, const std::string& caseName) {
    std::istringstream lines(report);
    std::string line;
    while (std::getline(lines, line)) {
        const std::string prefix = "  " + caseName + "  ";
        if (line.rfind(prefix, 0) != 0) continue;
        std::istringstream rest(line.substr(prefix.size()));
        Row row;
        std::string level;
        // "level N", or "never" for a warning no level makes a failure.
        rest >> row.result >> level;
        if (level == "level") rest >> row.failsFrom;
        std::getline(rest, row.detail);
        return row;
    }
    return std::nullopt;
}

// fxrun validate's groups, as its table lists them: name and the level it
// runs from, in the order a run takes them.
struct GroupRow {
    std::string name;
    int runsFrom = 1;
};
std::vector<GroupRow> Groups() {
    const FxrunResult listing = RunFxrun({"validate", "--list-groups"});
    EXPECT_EQ(listing.exitCode, 0) << listing.err;
    std::vector<GroupRow> groups;
    std::istringstream lines(listing.out);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        GroupRow row;
        std::getline(fields, row.name, '\t');
        fields >> row.runsFrom;
        groups.push_back(row);
    }
    return groups;
}

FxrunResult Validate(const std::string& group, const std::string& mode, int level = 1) {
    return RunFxrun({{"validate", MISBEHAVING_PLUGIN, "--level", std::to_string(level), "--only", group},
                     {"FX_MISBEHAVE=" + mode},
                     {}});
}

class ValidatorFaults : public testing::TestWithParam<Fault> {};

TEST_P(ValidatorFaults, TheGroupFailsTheCaseThatShowsTheFault) {
    const Fault& fault = GetParam();
    // Robustness fails from level 3; below, the same finding is a warning.
    for (const int level : fault.robustness ? std::vector<int>{1, 3} : std::vector<int>{1}) {
        const bool fails = level >= (fault.robustness ? 3 : 1);
        const FxrunResult broken = Validate(fault.group, fault.mode, level);
        EXPECT_EQ(broken.exitCode, fails ? 11 : 0) << broken.out << broken.err;
        const auto row = FindRow(broken.out, fault.caseName);
        ASSERT_TRUE(row) << "no row '" << fault.caseName << "' in:\n" << broken.out;
        EXPECT_EQ(row->result, fails ? "FAIL" : "warn") << broken.out;
        EXPECT_EQ(row->failsFrom, fault.robustness ? 3 : 1) << broken.out;
        EXPECT_NE(row->detail.find(fault.evidence), std::string::npos) << row->detail;
    }
}

TEST_P(ValidatorFaults, TheSameCasePassesWhenThePluginBehaves) {
    const Fault& fault = GetParam();
    const FxrunResult clean = Validate(fault.group, "");
    const auto row = FindRow(clean.out, fault.caseName);
    ASSERT_TRUE(row) << "no row '" << fault.caseName << "' in:\n" << clean.out << clean.err;
    // Information is what could not be judged at this level.
    EXPECT_TRUE(row->result == "pass" || row->result == "info") << row->result << " " << row->detail;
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
    const FxrunResult result = Validate("parameters", "crash-out-of-range", 3);
    // Every value of Preset crashes but the ends of its range; each crash
    // fails its own case, and the cases after it still run.
    const auto crashed = FindRow(result.out, "Preset = -1");
    const auto after = FindRow(result.out, "Preset = max 2");
    ASSERT_TRUE(crashed && after) << result.out;
    EXPECT_EQ(crashed->result, "FAIL");
    EXPECT_EQ(after->result, "pass") << after->detail;
    EXPECT_NE(result.out.find("parameters: "), std::string::npos);
}

// What a third-party plug-in gets at level 1, one trait at a time.
struct Verdict {
    const char* plugin;
    const char* mode;      // FX_SDKLIKE
    const char* group;
    const char* caseName;
    const char* result;    // pass, FAIL, warn or info
    const char* evidence;  // words its detail must contain
};

const Verdict kVerdicts[] = {
    // Blending put back to GL's default, not to what the host had.
    {SDKLIKE_PLUGIN, "", "host-state", "blending", "warn", "blend: on -> off"},
    // Handles cast without a check.
    {SDKLIKE_PLUGIN, "", "entry-points", "stale instance handle, every instance code", "warn", "crashed"},
    {SDKLIKE_PLUGIN, "", "entry-points", "deinstantiate twice", "warn", "crashed"},
    // Texture names that are no textures bound as they come.
    {SDKLIKE_PLUGIN, "", "entry-points", "input record: texture name never made", "warn",
     "GL_INVALID_OPERATION"},
    // An exception out of plugMain is the plug-in's, with the call's code.
    {SDKLIKE_PLUGIN, "throws", "parameters", "Tint = NaN", "warn",
     "exception out of plugMain (code 8): vector::_M_range_check"},
    // The same fault again is said once.
    {SDKLIKE_PLUGIN, "throws", "parameters", "Tint = -1", "warn", "same as: parameters: Tint = NaN"},
    {SDKLIKE_PLUGIN, "throws", "parameters", "Tint = 2", "pass", "taken"},
    // Pictures of a plug-in with a clock of its own are not compared.
    {SDKLIKE_PLUGIN, "own-clock", "host-state", "scissor test", "info", "pictures not compared"},
    {SDKLIKE_PLUGIN, "own-clock", "sizes", "input with padding beyond the picture, 64x36", "info",
     "not compared"},
    // Nor of one that follows the wall clock, however close together in
    // time two runs come.
    {SDKLIKE_PLUGIN, "wall-clock", "host-state", "clean state, twice", "info", "does not follow host time"},
    {SDKLIKE_PLUGIN, "wall-clock", "host-state", "face culling", "info", "pictures not compared"},
    {SDKLIKE_PLUGIN, "wall-clock", "instances", "two instances, one context", "info", "two solo runs differ"},
    {SDKLIKE_PLUGIN, "wall-clock", "sizes", "input with padding beyond the picture, 64x36", "info",
     "not compared"},
    // Two runs a single pixel apart do not repeat either.
    {SDKLIKE_PLUGIN, "one-pixel-apart", "host-state", "clean state, twice", "info",
     "does not follow host time alone"},
    {SDKLIKE_PLUGIN, "one-pixel-apart", "instances", "solo run repeats from host time", "info",
     "two solo runs differ"},
    // No GL call at all: nothing changed, so nothing to blame.
    {SDKLIKE_PLUGIN, "no-gl", "host-state", "host textures on units 1-7, unit 5 active", "pass", ""},
    // Wrong at the defaults: said once, by the baseline.
    {SDKLIKE_PLUGIN, "invalid-at-defaults", "parameters", "at the defaults (the baseline)", "FAIL",
     "not valid premultiplied colour"},
    {SDKLIKE_PLUGIN, "invalid-at-defaults", "parameters", "Level = max 1", "pass", "taken"},
    {SDKLIKE_PLUGIN, "invalid-at-defaults", "clocks", "at the defaults (the baseline)", "FAIL",
     "not valid premultiplied colour"},
    {SDKLIKE_PLUGIN, "invalid-at-defaults", "clocks", "time standing still", "pass", ""},
    {SDKLIKE_PLUGIN, "leak-per-frame", "parameters", "at the defaults (the baseline)", "FAIL",
     "made by every frame at the defaults and never freed: textures: "},
    {SDKLIKE_PLUGIN, "leak-per-frame", "parameters", "Level = max 1", "pass", "taken"},
    // Three cycles cannot tell a cache from a leak.
    {SDKLIKE_PLUGIN, "late-cache", "lifecycle", "instances made, resized and removed", "info",
     "resident memory not measured"},
    // Another host's call order: code 2 before code 19, a GL error pending,
    // an instance pooled and resized.
    {SDKLIKE_PLUGIN, "", "entry-points", "another host's call order", "pass",
     "first frame equal to a solo run's"},
    {SDKLIKE_PLUGIN, "leak-per-frame", "entry-points", "another host's call order", "warn",
     "GL objects left after the instances and the library were gone: textures: "},
    // Values set from a thread the plug-in does not expect.
    {SDKLIKE_PLUGIN, "one-thread", "threads",
     "parameters, time and beat set from a second thread while frames render", "warn", "crashed: Aborted"},
    {SDKLIKE_PLUGIN, "", "threads",
     "instances made and removed on a second thread while another renders", "pass",
     "instances made and removed on a second thread"},
    // A line logged when an instance is made is no report of a refusal.
    {SDKLIKE_PLUGIN, "logs-at-instantiation", "entry-points", "refusals reported through SetLogCallback",
     "warn", "no line reached the host's log callback during any refused call"},
    // Asked for an instance before any context exists, its GL loader
    // crashes: the host's misuse, so robustness, and the row says where.
    {SDKLIKE_PLUGIN, "loader-crashes-without-context", "reload",
     "instantiate with no context current, then with one", "warn",
     "crashed: Segmentation fault, in code 18 at the step 'codes 34 and 18 with no context current'"},
    // What that attempt leaves in the process does not decide the next case.
    {SDKLIKE_PLUGIN, "thread-state-without-context", "reload", "library loaded, used and unloaded again",
     "pass", "unloaded each time"},
    // Still mapped after unloading: no reload happened, and that is said.
    {STICKY_PLUGIN, "", "reload", "library loaded, used and unloaded again", "info", "stayed mapped"},
    {SDKLIKE_PLUGIN, "", "reload", "library loaded, used and unloaded again", "pass",
     "unloaded each time"},
};

void PrintTo(const Verdict& v, std::ostream* out) { *out << v.mode << " " << v.caseName; }

class ValidatorVerdicts : public testing::TestWithParam<Verdict> {};

TEST_P(ValidatorVerdicts, EachTraitGetsItsVerdict) {
    const Verdict& v = GetParam();
#ifdef __SANITIZE_ADDRESS__
    // AddressSanitizer takes this segmentation fault before the validator's
    // own crash report can name the step, and ends the process with its
    // exit code: the row then reads as a crash in normal use. The other
    // builds judge it.
    if (std::string(v.mode) == "loader-crashes-without-context") GTEST_SKIP() << "judged without AddressSanitizer";
#endif
    const FxrunResult result =
        RunFxrun({{"validate", v.plugin, "--level", "1", "--only", v.group}, {std::string("FX_SDKLIKE=") + v.mode}, {}});
    const auto row = FindRow(result.out, v.caseName);
    ASSERT_TRUE(row) << "no row '" << v.caseName << "' in:\n" << result.out << result.err;
    EXPECT_EQ(row->result, v.result) << row->detail;
    EXPECT_NE(row->detail.find(v.evidence), std::string::npos) << row->detail;
}

INSTANTIATE_TEST_SUITE_P(SdkLike, ValidatorVerdicts, testing::ValuesIn(kVerdicts));

TEST(Validator, RealFaultsStillFailAtLevelOne) {
    // A memory leak is measured from level 3; with enough cycles a cache
    // made once is no leak, and a leak is. A host built with
    // AddressSanitizer cannot measure it at all, and says so.
#ifdef __SANITIZE_ADDRESS__
    const char* kMeasured[] = {"info", "info"};
#else
    const char* kMeasured[] = {"pass", "FAIL"};
#endif
    const struct {
        const char* mode;
        const char* result;
    } runs[] = {{"late-cache", kMeasured[0]}, {"leak-memory", kMeasured[1]}};
    for (const auto& run : runs) {
        const FxrunResult result = RunFxrun(
            {{"validate", SDKLIKE_PLUGIN, "--level", "3", "--only", "lifecycle"}, {std::string("FX_SDKLIKE=") + run.mode}, {}});
        const auto row = FindRow(result.out, "instances made, resized and removed");
        ASSERT_TRUE(row) << result.out;
        EXPECT_EQ(row->result, run.result) << run.mode << ": " << row->detail;
        EXPECT_NE(row->detail.find("resident memory"), std::string::npos) << row->detail;
    }
    const struct {
        const char* plugin;
        const char* environment;
        const char* level;
        const char* group;
        const char* caseName;
        const char* evidence;
        const char* absent;  // words its detail must not contain
    } faults[] = {
        // Cycles a problem stopped early are not called too few for memory.
        {MISBEHAVING_PLUGIN, "FX_MISBEHAVE=blend-left-on", "3", "lifecycle", "instances made, resized and removed",
         "blend: off -> on", "too few cycles"},
        // A texture left in place of the host's, even when the host broke
        // the contract first.
        {SDKLIKE_PLUGIN, "FX_SDKLIKE=leak-per-frame", "1", "host-state", "host textures on units 1-7, unit 5 active",
         "in place of the host's", nullptr},
        // A viewport left undrawn.
        {SDKLIKE_PLUGIN, "FX_SDKLIKE=no-gl", "1", "sizes", "viewport inside a larger framebuffer",
         "inside the viewport not drawn", nullptr},
    };
    for (const auto& fault : faults) {
        const FxrunResult result =
            RunFxrun({{"validate", fault.plugin, "--level", fault.level, "--only", fault.group}, {fault.environment}, {}});
        const auto row = FindRow(result.out, fault.caseName);
        ASSERT_TRUE(row) << fault.environment << "\n" << result.out;
        EXPECT_EQ(row->result, "FAIL") << fault.environment << ": " << row->detail;
        EXPECT_NE(row->detail.find(fault.evidence), std::string::npos) << fault.environment << ": " << row->detail;
        if (fault.absent) {
            EXPECT_EQ(row->detail.find(fault.absent), std::string::npos) << row->detail;
        }
    }
}

// A texture left bound shows in nearly every case: it is one finding,
// reported with its advice by the first case that shows it, the later
// ones only pointing back to it and counted once. The JSON report keeps
// every case and links each to its finding.
TEST(Validator, OneFindingPerFault) {
    const std::string json = TempFile("one-finding.json");
    const FxrunResult result = RunFxrun({{"validate", MISBEHAVING_PLUGIN, "--level", "1", "--only",
                                          "entry-points,host-state", "--report", json},
                                         {"FX_MISBEHAVE=texture-left-bound"},
                                         {}});
    EXPECT_EQ(result.exitCode, 11) << result.out;
    const auto first = FindRow(result.out, "codes 2 then 34 again, then an instance");
    const auto later = FindRow(result.out, "clean state, twice");
    ASSERT_TRUE(first && later) << result.out;
    EXPECT_EQ(first->result, "FAIL");
    EXPECT_NE(first->detail.find("2D texture on unit 3"), std::string::npos) << first->detail;
    EXPECT_EQ(later->result, "FAIL");
    EXPECT_EQ(later->detail, "  same as: entry-points: codes 2 then 34 again, then an instance") << result.out;
    // Every case is in the report; failures count once per finding, and
    // the repeats link to a case that carries the same finding.
    const char* kCheck = R"py(
import json, sys
r = json.load(open(sys.argv[1], encoding='utf-8'))
cases = r['cases']
by_name = {c['group'] + ': ' + c['name']: c for c in cases}
problems = [c for c in cases if c['result'] in ('FAIL', 'warn')]
firsts = [c for c in problems if not c['same_as']]
repeats = [c for c in problems if c['same_as']]
assert all(c['finding'] is not None for c in problems)
assert all(by_name[c['same_as']]['finding'] == c['finding'] and not by_name[c['same_as']]['same_as'] for c in repeats)
assert len(set(c['finding'] for c in firsts)) == len(firsts)
s = r['summary']
assert s['failed'] == sum(c['result'] == 'FAIL' for c in firsts), s
assert s['repeats'] == len(repeats), s
print(len(cases), s['failed'], s['repeats'])
)py";
    const FxrunResult checked = RunProgram({"python3", "-c", kCheck, json});
    ASSERT_EQ(checked.exitCode, 0) << checked.err << ReadFile(json);
    std::istringstream counts(checked.out);
    int cases = 0, failed = 0, repeats = 0;
    counts >> cases >> failed >> repeats;
    EXPECT_GT(cases, 35);
    EXPECT_LE(failed, 4) << result.out;
    EXPECT_GE(repeats, 20) << result.out;
}

// A case that goes on calling the plug-in is not hung however long it
// takes in all, and the hang limit grows with the plug-in's frame time;
// a call that never returns is a hang, named by its step.
TEST(Validator, SlowIsNoHangButNoProgressIs) {
    // 0.3 s a frame: a limit of 3 s without progress, and a threads case
    // that renders for over 4 s.
    const FxrunResult slow = RunFxrun({{"validate", SDKLIKE_PLUGIN, "--level", "1", "--only", "threads",
                                        "--hang-seconds", "1"},
                                       {"FX_SDKLIKE=slow", "FX_SDKLIKE_SECONDS=0.3"},
                                       {}});
    EXPECT_EQ(slow.exitCode, 0) << slow.out;
    EXPECT_EQ(slow.out.find("no progress"), std::string::npos) << slow.out;
    // Said up front, as information.
    const FxrunResult timed = RunFxrun({{"validate", SDKLIKE_PLUGIN, "--level", "1", "--only", "identity"},
                                        {"FX_SDKLIKE=slow", "FX_SDKLIKE_SECONDS=0.3"},
                                        {}});
    const auto frameTime = FindRow(timed.out, "frame time");
    ASSERT_TRUE(frameTime) << timed.out;
    EXPECT_EQ(frameTime->result, "info");
    EXPECT_NE(frameTime->detail.find("slow: 0.3"), std::string::npos) << frameTime->detail;
    EXPECT_NE(frameTime->detail.find(" s per frame at 64x36"), std::string::npos) << frameTime->detail;
    const FxrunResult hung = RunFxrun({{"validate", SDKLIKE_PLUGIN, "--level", "1", "--only", "threads",
                                        "--hang-seconds", "2"},
                                       {"FX_SDKLIKE=hangs"},
                                       {}});
    const auto row = FindRow(hung.out, "parameters, time and beat set from a second thread while frames render");
    ASSERT_TRUE(row) << hung.out;
    EXPECT_EQ(row->result, "warn");
    EXPECT_NE(row->detail.find("made no progress within its time limit"), std::string::npos) << row->detail;
    EXPECT_NE(row->detail.find("at the step 'frame'"), std::string::npos) << row->detail;
}

// Level 1 is CI's quick check, for a plug-in that takes a second a frame
// too: its cases are cut to the level's time budget (50 s of frames, the
// measurement of the frame time included), and it says so. Every group
// still runs some of its cases; a group cut says how, and a case left out
// says why. The frames are counted by the plug-in itself, in every process.
TEST(Validator, LevelOneOfASlowPluginKeepsToItsTimeBudget) {
    constexpr double kSeconds = 0.5, kBudgetSeconds = 50.0;
    const std::string frames = TempFile("slow-frames.log"), json = TempFile("slow-report.json");
    std::remove(frames.c_str());
    const FxrunResult result =
        RunFxrun({{"validate", SDKLIKE_PLUGIN, "--level", "1", "--report", json},
                  {"FX_SDKLIKE=slow", "FX_SDKLIKE_SECONDS=" + std::to_string(kSeconds), "FX_SDKLIKE_FRAME_LOG=" + frames},
                  {}});
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    std::istringstream log(ReadFile(frames));
    int rendered = 0;
    for (std::string line; std::getline(log, line);) ++rendered;
    EXPECT_LE(rendered, int(kBudgetSeconds / kSeconds)) << result.out;
    // The budget is spent on cases, not left over.
    EXPECT_GE(rendered, int(kBudgetSeconds / kSeconds) / 2) << result.out;

    // Every group of the table, each with cases that ran; the groups cut
    // (those that render more than their share) each with a row that says
    // so and what the plug-in's frame time is.
    std::string groups;
    for (const GroupRow& group : Groups()) groups += (groups.empty() ? "" : ", ") + group.name;
    const char* kCheck = R"py(
import json, re, sys
r = json.load(open(sys.argv[1], encoding='utf-8'))
groups = sys.argv[2].split(', ')
assert r['groups'] == groups, (r['groups'], groups)
# The frame time as measured: 0.5 s of sleep and what a busy machine adds.
def frame_time(message):
    m = re.search(r'([0-9.]+) s per frame', message)
    return float(m.group(1)) if m else None
scaled = []
for g in groups:
    cases = [c for c in r['cases'] if c['group'] == g]
    ran = [c for c in cases if not c['message'].startswith('not run: ')]
    assert ran, g
    notes = [c for c in cases if c['name'] == 'scaled to the time budget']
    left_out = [c for c in cases if c['message'].startswith('not run: ')]
    assert notes or not left_out, g
    for c in left_out + notes:
        seconds = frame_time(c['message'])
        assert c['result'] == 'info' and seconds is not None and 0.5 <= seconds < 0.75, c
    if notes:
        assert notes[0]['message'].startswith('scaled: about '), notes[0]
        scaled.append(g)
print(' '.join(scaled))
)py";
    const FxrunResult checked = RunProgram({"python3", "-c", kCheck, json, groups});
    ASSERT_EQ(checked.exitCode, 0) << checked.err << result.out;
    // Those that render most at level 1 among them.
    for (const char* group : {"entry-points", "instances", "host-state", "sizes", "clocks"}) {
        EXPECT_NE((" " + checked.out).find(std::string(" ") + group), std::string::npos) << checked.out;
    }
}

// A plug-in so slow that level 1's budget barely covers measuring it:
// every group still runs its cheapest case, contract cases first, so the
// real contract fault of this one (a failed GL loading remembered once a
// context exists) fails level 1 rather than being cut.
TEST(Validator, LevelOneOfAVerySlowPluginStillRunsEveryGroup) {
    const std::string json = TempFile("very-slow-report.json");
    const FxrunResult result = RunFxrun({{"validate", SDKLIKE_PLUGIN, "--level", "1", "--report", json},
                                         {"FX_SDKLIKE=remembers-failed-loader", "FX_SDKLIKE_SECONDS=4"},
                                         {}});
    EXPECT_EQ(result.exitCode, 11) << result.out << result.err;
    const auto row = FindRow(result.out, "instantiate with no context current, then with one");
    ASSERT_TRUE(row) << result.out;
    EXPECT_EQ(row->result, "FAIL") << row->detail;
    EXPECT_NE(row->detail.find("once a context existed"), std::string::npos) << row->detail;
    const char* kCheck = R"py(
import json, sys
r = json.load(open(sys.argv[1], encoding='utf-8'))
for g in r['groups']:
    cases = [c for c in r['cases'] if c['group'] == g and c['name'] != 'scaled to the time budget']
    if not any(not c['message'].startswith('not run: ') for c in cases):
        print(g)
)py";
    const FxrunResult empty = RunProgram({"python3", "-c", kCheck, json});
    ASSERT_EQ(empty.exitCode, 0) << empty.err << ReadFile(json);
    EXPECT_EQ(empty.out, "") << "groups that ran no case:\n" << empty.out;
}

// A row a level-1 run never has cannot fail from level 1: its level is at
// least the lowest level that runs it.
TEST(Validator, RowsNameTheLowestLevelThatRunsThem) {
    const FxrunResult result = RunFxrun({"validate", SDKLIKE_PLUGIN, "--level", "2", "--only", "parameters,sizes"});
    const struct {
        const char* caseName;
        int failsFrom;
    } rows[] = {
        {"Level = max 1", 1}, {"Level = middle 0.5", 2}, {"Level = -1e30", 3},
        {"output 1x1", 1},    {"output 640x360", 2},
    };
    for (const auto& expected : rows) {
        const auto row = FindRow(result.out, expected.caseName);
        ASSERT_TRUE(row) << expected.caseName << "\n" << result.out;
        EXPECT_EQ(row->failsFrom, expected.failsFrom) << expected.caseName;
    }
}

// A plug-in that keeps the contract passes level 1 with warnings and fails
// level 3; the report files say the same as the table, and --strict makes
// the warnings fail.
TEST(Validator, ThirdPartyPluginPassesLevelOneWithWarnings) {
    const std::string json = TempFile("sdklike-report.json"), junit = TempFile("sdklike-report.xml");
    const FxrunResult level1 = RunFxrun({"validate", SDKLIKE_PLUGIN, "--level", "1", "--report", json, "--junit", junit});
    EXPECT_EQ(level1.exitCode, 0) << level1.out << level1.err;
    EXPECT_NE(level1.out.find("PASSED: "), std::string::npos) << level1.out;
    EXPECT_NE(level1.out.find(" 0 failed, "), std::string::npos) << level1.out;
    // Each piece of advice once, under its group's table.
    const std::string advice = "  to fix: check each instance handle against those you handed out before using it\n";
    const size_t first = level1.out.find(advice);
    EXPECT_NE(first, std::string::npos) << level1.out;
    EXPECT_EQ(level1.out.find(advice, first + 1), std::string::npos) << level1.out;

    const std::string report = ReadFile(json);
    for (const char* expected :
         {"\"name\": \"SDK-like\"", "\"id\": \"SDKL\"", "\"level\": 1,",
          "{\"group\": \"host-state\", \"name\": \"blending\", \"result\": \"warn\", \"class\": \"warning\", \"level\": 3, \"message\": \"frame 1 changed GL state: blend: on -> off",
          "\"advice\": \"set the GL state you draw with yourself, and put back what you change to the host's values\"",
          "\"failed\": 0,", "\"result\": \"passed\"}"}) {
        EXPECT_NE(report.find(expected), std::string::npos) << expected << "\n" << report;
    }
    const std::string xml = ReadFile(junit);
    EXPECT_NE(xml.find("<testsuite name=\"host-state\" tests=\"12\" failures=\"0\""), std::string::npos) << xml;
    EXPECT_NE(xml.find("<system-out>warning (fails from level 3): frame 1 changed GL state: blend"), std::string::npos) << xml;

    const FxrunResult strict = RunFxrun({"validate", SDKLIKE_PLUGIN, "--level", "1", "--only", "host-state", "--strict", "--junit", junit});
    EXPECT_EQ(strict.exitCode, 11) << strict.out;
    EXPECT_NE(ReadFile(junit).find("<failure type=\"warning\""), std::string::npos);

    const FxrunResult level3 = RunFxrun({"validate", SDKLIKE_PLUGIN, "--level", "3", "--only", "host-state"});
    EXPECT_EQ(level3.exitCode, 11) << level3.out;
}

// Names are bytes from the plug-in: a 16-character name with no NUL, a
// Latin-1 byte, control characters, escape sequences, bytes that are no
// UTF-8. Every report must still parse with a strict parser, the terminal
// must get no control character, and the identity group warns.
TEST(Validator, ReportsParseWhateverBytesThePluginNames) {
    const std::string json = TempFile("odd-names.json"), junit = TempFile("odd-names.xml");
    const FxrunResult result = RunFxrun({{"validate", SDKLIKE_PLUGIN, "--level", "1", "--only",
                                          "identity,parameters", "--report", json, "--junit", junit},
                                         {"FX_SDKLIKE=odd-names"},
                                         {}});
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    const char* kStrictParse = R"py(
import json, sys, xml.etree.ElementTree as et
report = json.loads(open(sys.argv[1], 'rb').read().decode('utf-8', 'strict'))
print(report['plugin']['name'])
print(report['plugin']['id'])
print(chr(10).join(c['name'] for c in report['cases']))
suites = et.parse(sys.argv[2]).getroot()
print(len(suites.findall('testsuite/testcase')))
)py";
    const FxrunResult parsed = RunProgram({"python3", "-c", kStrictParse, json, junit});
    ASSERT_EQ(parsed.exitCode, 0) << parsed.err << ReadFile(json) << ReadFile(junit);
    // Every byte of the 16-byte name, the Latin-1 one replaced, and nothing
    // read beyond it.
    EXPECT_EQ(parsed.out.rfind("SDK-like caf\xEF\xBF\xBD-16\n", 0), 0u) << parsed.out;
    EXPECT_NE(parsed.out.find("OD\x01N"), std::string::npos) << parsed.out;
    EXPECT_NE(parsed.out.find("parameter 0 Level\x1B[31m red\n"), std::string::npos) << parsed.out;
    EXPECT_NE(parsed.out.find("Tint \xEF\xBF\xBD\xEF\xBF\xBD( = NaN"), std::string::npos) << parsed.out;

    for (const char control : {'\x01', '\x1B', '\x7F'}) {
        EXPECT_EQ(result.out.find(control), std::string::npos) << int(control) << "\n" << result.out;
    }
    EXPECT_NE(result.out.find("Level\\x1B[31m red"), std::string::npos) << result.out;
    const auto info = FindRow(result.out, "info record (code 0)");
    ASSERT_TRUE(info) << result.out;
    EXPECT_EQ(info->result, "warn") << info->detail;
    EXPECT_NE(info->detail.find("unique id is not printable text"), std::string::npos) << info->detail;
    EXPECT_EQ(info->failsFrom, 0) << "a warning at every level";
    const auto tint = FindRow(result.out, "parameter 1 Tint \xEF\xBF\xBD\xEF\xBF\xBD(");
    ASSERT_TRUE(tint) << result.out;
    EXPECT_EQ(tint->result, "warn") << tint->detail;
    EXPECT_NE(tint->detail.find("option label is not printable text"), std::string::npos) << tint->detail;
}

// A child process may start at any case: the one after a crash. Every
// case must then run, first in its process, without the host crashing
// (a plug-in that does not crash by itself shows it).
TEST(Validator, EveryCaseRunsFirstInItsProcess) {
    const std::vector<GroupRow> groups = Groups();
    ASSERT_FALSE(groups.empty());
    for (const GroupRow& row : groups) {
        const std::string& group = row.name;
        const auto child = [&](size_t first, size_t count) {
            return RunFxrun({"validate", MISBEHAVING_PLUGIN, "--level", "1", "--child-group", group,
                             "--child-first-case", std::to_string(first), "--child-case-count",
                             std::to_string(count)});
        };
        const FxrunResult listing = child(0, 0);
        ASSERT_EQ(listing.exitCode, 0) << group << listing.err;
        const size_t count = std::stoul(listing.out.substr(listing.out.find("count\t") + 6));
        for (size_t i = 0; i < count; ++i) {
            const FxrunResult one = child(i, 1);
            EXPECT_EQ(one.exitCode, 0) << group << " case " << i << "\n" << one.out << one.err;
            EXPECT_NE(one.out.find("end\t" + std::to_string(i) + "\t"), std::string::npos)
                << group << " case " << i << "\n" << one.out;
        }
    }
}

// The user's page on fxrun validate names every group, and the level it
// runs from where that is not 1.
TEST(Validator, TheDocsNameEveryGroup) {
    const std::string page = ReadFile(TOOLS_DOC);
    const size_t start = page.find("\n## Validating a plug-in\n");
    ASSERT_NE(start, std::string::npos) << TOOLS_DOC;
    const std::string section = page.substr(start, page.find("\n## ", start + 1) - start);
    const std::vector<GroupRow> groups = Groups();
    ASSERT_FALSE(groups.empty());
    for (const GroupRow& group : groups) {
        const std::string named = "`" + group.name + "`";
        EXPECT_NE(section.find(named), std::string::npos) << group.name;
        if (group.runsFrom > 1) {
            const std::string from = "from level " + std::to_string(group.runsFrom) + " " + named;
            EXPECT_NE(section.find(from), std::string::npos) << from;
        }
    }
}

// The sample on the user's page is what fxrun prints for the command it
// names: each line as printed, a line ending in "..." the start of one,
// and "  ..." rows left out.
TEST(Validator, TheDocumentedSampleIsWhatFxrunPrints) {
    const std::string page = ReadFile(TOOLS_DOC);
    const std::string command = "`./fxrun validate Plug.so --level 1 --only\nlifecycle,host-state`";
    const size_t named = page.find(command);
    ASSERT_NE(named, std::string::npos) << "the sample's command";
    const size_t open = page.find("```\n", named) + 4;
    const size_t close = page.find("```", open);
    ASSERT_TRUE(open > 4 && close != std::string::npos);
    std::vector<std::string> sample;
    std::istringstream sampleLines(page.substr(open, close - open));
    for (std::string line; std::getline(sampleLines, line);) sample.push_back(line);
    ASSERT_FALSE(sample.empty());

    const FxrunResult result = RunFxrun({"validate", SDKLIKE_PLUGIN, "--level", "1", "--only", "lifecycle,host-state"});
    std::vector<std::string> printed;
    std::istringstream printedLines(result.out);
    for (std::string line; std::getline(printedLines, line);) printed.push_back(line);
    const auto matches = [](const std::string& documented, const std::string& line) {
        const std::string cut = "...";
        if (documented.size() > cut.size() && documented.compare(documented.size() - cut.size(), cut.size(), cut) == 0) {
            return line.rfind(documented.substr(0, documented.size() - cut.size()), 0) == 0;
        }
        return documented == line;
    };
    size_t at = 0;
    while (at < printed.size() && printed[at] != sample[0]) ++at;
    ASSERT_LT(at, printed.size()) << "no line '" << sample[0] << "' in:\n" << result.out;
    for (size_t i = 0; i < sample.size(); ++i) {
        if (sample[i] == "  ...") {
            ASSERT_LT(i + 1, sample.size());
            while (at < printed.size() && !matches(sample[i + 1], printed[at])) ++at;
            continue;
        }
        ASSERT_LT(at, printed.size()) << "printed ends before '" << sample[i] << "'\n" << result.out;
        EXPECT_TRUE(matches(sample[i], printed[at])) << "documented: " << sample[i] << "\nprinted:    " << printed[at];
        ++at;
    }
    EXPECT_EQ(at, printed.size()) << "printed goes on after the sample:\n" << result.out;
}

// A Windows DLL is read, not run: what hosts need of the file itself.
TEST(Validator, ChecksAWindowsDllWithoutRunningIt) {
    if (std::string(PLUGIN_SHAPED_DLL).empty()) GTEST_SKIP() << "no MinGW cross compiler";
    const FxrunResult good = RunFxrun({"validate", PLUGIN_SHAPED_DLL});
    EXPECT_EQ(good.exitCode, 0) << good.out << good.err;
    const auto imports = FindRow(good.out, "imports only what a stock Windows has");
    ASSERT_TRUE(imports) << good.out;
    EXPECT_EQ(imports->result, "pass");
    EXPECT_NE(imports->detail.find("KERNEL32.dll, msvcrt.dll"), std::string::npos) << imports->detail;

    const FxrunResult bad = RunFxrun({"validate", MINGW_RUNTIME_DLL});
    EXPECT_EQ(bad.exitCode, 11) << bad.out << bad.err;
    const auto width = FindRow(bad.out, "64-bit DLL for x86-64 (PE32+)");
    const auto entry = FindRow(bad.out, "exports plugMain");
    ASSERT_TRUE(width && entry) << bad.out;
    EXPECT_EQ(width->result, "pass");
    EXPECT_EQ(entry->result, "FAIL");
    EXPECT_NE(entry->detail.find("no plugMain among 1 exports"), std::string::npos) << entry->detail;
    // The whole reason is in the report, not cut to the terminal's width.
    const std::string json = TempFile("dll-report.json");
    RunFxrun({"validate", MINGW_RUNTIME_DLL, "--report", json});
    EXPECT_NE(ReadFile(json).find("\"result\": \"FAIL\", \"class\": \"failure\", \"level\": 1, \"message\": "
                                  "\"missing on a stock Windows: libstdc++-6.dll; hosts skip "
                                  "the plug-in, often silently (\\\"the specified module could not be found\\\")\", "
                                  "\"advice\": \"libstdc++-6.dll: MinGW's C++ and GCC runtime"),
              std::string::npos)
        << ReadFile(json);
    // Every missing DLL on the terminal too, and the options that only
    // apply to groups said not to apply.
    const FxrunResult options = RunFxrun({"validate", MINGW_RUNTIME_DLL, "--level", "5", "--only", "sizes"});
    const auto missing = FindRow(options.out, "imports only what a stock Windows has");
    const auto notApplied = FindRow(options.out, "options for the groups");
    ASSERT_TRUE(missing && notApplied) << options.out;
    EXPECT_NE(missing->detail.find("missing on a stock Windows: libstdc++-6.dll;"), std::string::npos) << missing->detail;
    EXPECT_EQ(notApplied->result, "info");
    EXPECT_NE(notApplied->detail.find("--level and --only do not apply"), std::string::npos) << notApplied->detail;

    const FxrunResult wine = RunFxrun({"validate", PLUGIN_SHAPED_DLL, "--wine"});
    const auto run = FindRow(wine.out, "run under Wine");
    ASSERT_TRUE(run) << wine.out;
    EXPECT_EQ(run->result, "info");
    EXPECT_NE(run->detail.find("not run"), std::string::npos) << run->detail;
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
        {{"validate", MISBEHAVING_PLUGIN, "--report", "/nonexistent/r.json"}, 2, "no folder /nonexistent"},
        {{"validate", MISBEHAVING_PLUGIN, "--junit"}, 2, "--junit needs a value"},
    };
    for (const auto& c : cases) {
        const FxrunResult result = RunFxrun(c.arguments);
        EXPECT_EQ(result.exitCode, c.exitCode) << c.message << "\n" << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    }
}

// Each finding names its own fault: a name read no further than its
// field, one finding for each state the picture depends on, defaults with
// their values and ranges, a refusal with what the plug-in logged and
// advice that fits it, and the whole detail in the report.
TEST(ValidatorFindings, ASixteenByteNameIsReadNoFurtherThanItsField) {
    const FxrunResult info = RunFxrun(rendertest::FxrunRun{{"info", SDKLIKE_PLUGIN}, {"FX_SDKLIKE=full-name"}, {}});
    EXPECT_NE(info.out.find("color_saturation "), std::string::npos) << info.out;
    EXPECT_EQ(info.out.find('\xC9'), std::string::npos) << info.out;
    const FxrunResult identity =
        RunFxrun({{"validate", SDKLIKE_PLUGIN, "--level", "1", "--only", "identity"}, {"FX_SDKLIKE=full-name"}, {}});
    const auto row = FindRow(identity.out, "parameter 0 color_saturation");
    ASSERT_TRUE(row) << identity.out;
    EXPECT_EQ(row->result, "pass") << row->detail;
}

TEST(ValidatorFindings, EachHostileStateThePictureDependsOnIsAFindingOfItsOwn) {
    const FxrunResult result = RunFxrun({"validate", SDKLIKE_PLUGIN, "--level", "1", "--only", "host-state"});
    for (const char* state : {"scissor test", "partial colour mask", "face culling", "line polygon mode", "logic op"}) {
        const auto row = FindRow(result.out, state);
        ASSERT_TRUE(row) << state << "\n" << result.out;
        EXPECT_EQ(row->result, "warn") << state << ": " << row->detail;
        EXPECT_EQ(row->detail.find("same as:"), std::string::npos) << state << ": " << row->detail;
        EXPECT_NE(row->detail.find("differs from the clean-state frame"), std::string::npos) << row->detail;
    }
}

TEST(ValidatorFindings, DefaultsOutsideTheirRangesAreNamedWithValueAndRange) {
    const FxrunResult result = Validate("identity", "default-outside-range");
    const auto level = FindRow(result.out, "parameter 0 Level");
    const auto gain = FindRow(result.out, "parameter 2 Gain");
    ASSERT_TRUE(level && gain) << result.out;
    EXPECT_EQ(level->result, "FAIL");
    EXPECT_EQ(gain->result, "FAIL");
    EXPECT_EQ(level->detail, "  default 1.5 outside the range 0 .. 1");
    EXPECT_EQ(gain->detail, "  default -0.25 outside the range 0 .. 2") << "not the same as parameter 0's";
}

TEST(ValidatorFindings, ARefusedInstanceSaysWhatThePluginLoggedAndAdvisesOnIt) {
    const FxrunResult result =
        RunFxrun({{"validate", SDKLIKE_PLUGIN, "--level", "1", "--only", "identity"}, {"FX_SDKLIKE=shader-fails"}, {}});
    EXPECT_EQ(result.exitCode, 11) << result.out;
    const auto row = FindRow(result.out, "same answers with an instance alive");
    ASSERT_TRUE(row) << result.out;
    EXPECT_EQ(row->result, "FAIL");
    EXPECT_NE(row->detail.find("refused to make an instance (code 18)"), std::string::npos) << row->detail;
    // Through the log callback, and printed to the standard output.
    EXPECT_NE(row->detail.find("the plug-in said: fragment shader failed to compile: "), std::string::npos)
        << row->detail;
    const FxrunResult json = RunFxrun({{"validate", SDKLIKE_PLUGIN, "--level", "1", "--only", "identity", "--report",
                                        TempFile("shader-fails.json")},
                                       {"FX_SDKLIKE=shader-fails"},
                                       {}});
    EXPECT_NE(ReadFile(TempFile("shader-fails.json")).find(" / SDK-like: no program without the fragment shader"),
              std::string::npos)
        << ReadFile(TempFile("shader-fails.json"));
    EXPECT_NE(result.out.find("  to fix: make your shaders compile"), std::string::npos) << result.out;
    EXPECT_EQ(result.out.find("describe codes"), std::string::npos) << result.out;
}

TEST(ValidatorFindings, TheReportHoldsEveryProblemOfACase) {
    const std::string json = TempFile("whole-detail.json");
    RunFxrun({"validate", SDKLIKE_PLUGIN, "--level", "1", "--only", "host-state", "--report", json});
    const char* kCheck = R"py(
import json, sys
r = json.load(open(sys.argv[1], encoding='utf-8'))
c = [c for c in r['cases'] if c['name'] == 'blending'][0]
print(c['message'])
)py";
    const FxrunResult message = RunProgram({"python3", "-c", kCheck, json});
    ASSERT_EQ(message.exitCode, 0) << message.err << ReadFile(json);
    EXPECT_EQ(message.out.find(" more"), std::string::npos) << message.out;
    for (const char* problem : {"frame 1 changed GL state: blend: on -> off", "frame 2 changed GL state: blend: on -> off",
                                "frame 1 differs from the clean-state frame", "frame 2 differs from the clean-state frame"}) {
        EXPECT_NE(message.out.find(problem), std::string::npos) << problem << "\n" << message.out;
    }
}

// A hang is called once a step has gone on for --hang-seconds, not up to
// twice that.
TEST(ValidatorFindings, AHangIsCalledAfterTheTimeTheOptionSays) {
    const std::string json = TempFile("hang.json");
    RunFxrun({{"validate", SDKLIKE_PLUGIN, "--level", "1", "--only", "threads", "--hang-seconds", "3", "--report", json},
              {"FX_SDKLIKE=hangs"},
              {}});
    const char* kCheck = R"py(
import json, sys
r = json.load(open(sys.argv[1], encoding='utf-8'))
c = [c for c in r['cases'] if 'no progress' in c['message']][0]
print(c['seconds'])
)py";
    const FxrunResult seconds = RunProgram({"python3", "-c", kCheck, json});
    ASSERT_EQ(seconds.exitCode, 0) << seconds.err << ReadFile(json);
    // Called at 3 s, not at twice that; the rest is room for a busy machine.
    EXPECT_GE(std::stod(seconds.out), 3.0) << seconds.out;
    EXPECT_LT(std::stod(seconds.out), 5.5) << seconds.out;
}

TEST(ValidatorFindings, TheHelpListsEveryOption) {
    const FxrunResult help = RunFxrun({"help", "validate"});
    for (const char* option : {"--level", "--only", "--report", "--junit", "--strict", "--wine", "--hang-seconds",
                               "--list-groups"}) {
        EXPECT_NE(help.out.find(option), std::string::npos) << option << "\n" << help.out;
    }
}

// render and preview cannot run a Windows DLL on Linux: they say what it is
// and what to do, not the loader's "invalid ELF header".
TEST(ValidatorFindings, RenderAndPreviewNameAWindowsPlugin) {
    if (std::string(PLUGIN_SHAPED_DLL).empty()) GTEST_SKIP() << "no MinGW cross compiler";
    const std::string png = TempFile("windows-dll.png");
    std::vector<FxrunResult> runs = {RunFxrun({"render", "--plugin", PLUGIN_SHAPED_DLL, "--frames", "1", "-o", png})};
    if (std::ifstream("/usr/bin/xvfb-run")) {
        runs.push_back(RunProgram({"xvfb-run", "-a", FXRUN, "preview", "--plugin", PLUGIN_SHAPED_DLL, "--frames", "1"}));
    }
    for (const FxrunResult& run : runs) {
        EXPECT_EQ(run.exitCode, 4) << run.err;
        EXPECT_NE(run.err.find("it is a Windows plug-in (a DLL)"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("Linux build"), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("ELF"), std::string::npos) << run.err;
    }
}

}  // namespace

// A plug-in that draws through a target of its own without looking whether
// GL could make it: the host finds the driver's error and a frame answered
// as a success with nothing drawn. Below level 4 the group does not run.
TEST(ValidatorResources, FlagAPluginThatIgnoresAFailedAllocation) {
    const FxrunResult result = RunFxrun({{"validate", SDKLIKE_PLUGIN, "--level", "4", "--only", "resources"},
                                         {"FX_SDKLIKE=ignores-allocation"}, {}});
    EXPECT_EQ(result.exitCode, 11) << result.out << result.err;
    const auto clean = FindRow(result.out, "nothing made to fail");
    ASSERT_TRUE(clean) << result.out << result.err;
    EXPECT_EQ(clean->result, "pass") << clean->detail;
    const auto row = FindRow(result.out, "allocation 1 of 1 (frame 1)");
    ASSERT_TRUE(row) << result.out << result.err;
    EXPECT_EQ(row->result, "FAIL");
    EXPECT_NE(row->detail.find("frame 1 left GL error 0x0505"), std::string::npos) << row->detail;

    const FxrunResult below = RunFxrun({{"validate", SDKLIKE_PLUGIN, "--level", "3", "--only", "resources"},
                                        {"FX_SDKLIKE=ignores-allocation"}, {}});
    const auto skipped = FindRow(below.out, "not at this level");
    ASSERT_TRUE(skipped) << below.out << below.err;
    EXPECT_EQ(skipped->result, "info");
    EXPECT_NE(skipped->detail.find("runs from level 4"), std::string::npos) << skipped->detail;
    EXPECT_EQ(below.exitCode, 0);
}

// Ghostweave refuses, fails the frame or goes on as it is meant to at
// every site the group tries, with nothing left behind.
TEST(ValidatorResources, GhostweavePasses) {
    const FxrunResult result =
        RunFxrun(rendertest::FxrunRun{{"validate", GHOSTWEAVE_PLUGIN, "--level", "4", "--only", "resources"}, {}, {}});
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    EXPECT_EQ(result.out.find("FAIL"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("allocation 1 of"), std::string::npos) << result.out;
}
