// The performance monitor and the pass timers, on services of the test's
// own: a clock the test sets, an environment, folders and files in memory.
// Nothing here waits for real seconds. The pass timers' switch is read as
// the process starts, so their two states run as two CTest entries.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "EffectFrames.h"
#include "GLHooks.h"
#include "GLTestSupport.h"
#include "diagnostics/MonitorSwitch.h"
#include "diagnostics/PassTimers.h"
#include "framework/Pass.h"
#include "diagnostics/PerfMonitor.h"
#include "harness/GLContext.h"
#include "harness/HostFramebuffer.h"
#include "harness/checks/GLFaults.h"
#include "harness/Texture.h"
#include "harness/checks/GLObjectCounts.h"
#include "platform/Platform.h"
#include "plugins/MemoryProbe.h"

namespace {

using diagnostics::MonitorSwitch;
using diagnostics::PassTimers;
using diagnostics::PerfMonitor;

const std::string kSep = platform::PathSeparator();

class FakeServices : public diagnostics::Services {
public:
    struct Append {
        double time;
        std::string path;
        std::string text;
    };

    void SetSeconds(double seconds) { now_ = static_cast<int64_t>(seconds * 1e9 + 0.5); }
    double Seconds() const { return static_cast<double>(now_) / 1e9; }

    int64_t MonotonicNanoseconds() override { return now_; }
    std::optional<std::string> GetEnv(const char* name) override {
        ++envLookups;
        const auto it = env.find(name);
        return it == env.end() ? std::nullopt : std::optional<std::string>(it->second);
    }
    std::optional<std::string> DocumentsFolder() override { return documents; }
    bool PathExists(const std::string& path) override {
        ++statCalls;
        return existing.count(path) > 0;
    }
    // Never creates a folder: the file's folder must exist.
    bool AppendToFile(const std::string& path, const std::string& text) override {
        ++appendCalls;
        const std::string folder = path.substr(0, path.rfind(kSep) + 1);
        if (!folder.empty() && !existing.count(folder)) return false;
        appends.push_back({Seconds(), path, text});
        return true;
    }
    std::string LocalTimeText(const char*) override { return "2025-01-02 03:04:05"; }

    std::map<std::string, std::string> env;
    std::optional<std::string> documents;
    std::set<std::string> existing;  // folders (with their separator) and markers
    std::vector<Append> appends;
    int envLookups = 0;
    int statCalls = 0;
    int appendCalls = 0;

private:
    int64_t now_ = 0;
};

// A home with the four candidate folders' parents; `Candidate(i)` is the
// i-th folder of the list.
struct Homes {
    static void Configure(FakeServices& services) {
        services.documents = "/u/Documents";
        services.env["OneDrive"] = "/od";
        services.env["USERPROFILE"] = "/up";
        services.env["PUBLIC"] = "/pub";
    }
    static std::string Candidate(int i) {
        const char* roots[] = {"/u/Documents", "/od/Documents", "/up/Documents", "/pub/Documents"};
        return roots[i] + kSep + "WuqFX" + kSep;
    }
};

// Frames every `step` seconds from `from` until `to`, each taking 2 ms of
// CPU time, for each monitor in turn.
void RunFrames(FakeServices& services, const std::vector<PerfMonitor*>& monitors, double from,
               double to, double step, const std::vector<std::pair<int, int>>& sizes,
               float renderScale = 1.0f) {
    for (int i = 0; from + i * step < to - 1e-9; ++i) {
        const double t = from + i * step;
        for (size_t m = 0; m < monitors.size(); ++m) {
            services.SetSeconds(t);
            monitors[m]->BeginPerfFrame();
            services.SetSeconds(t + 0.002);
            monitors[m]->EndPerfFrame(sizes[m].first, sizes[m].second, renderScale);
        }
    }
}

class MonitorTest : public testing::Test {
protected:
    void SetUp() override { testsupport::Context(); }
    void TearDown() override {
        for (auto& monitor : monitors_) monitor->ReleaseQueries();
    }
    // Frames from `t` on until the monitor has read `reads` query results,
    // or 10 s have passed. After a wait llvmpipe has the results at the
    // next frame; OpenGL over Vulkan marks them available from a thread of
    // its own, a few frames later on an idle machine and many frames later
    // on a busy one, so the wait is bounded by the real clock rather than
    // by a frame count.
    void FramesUntilRead(const testsupport::QueryCallCounter& queries, PerfMonitor& monitor,
                         int reads, double t) {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (queries.ResultReads() < reads && std::chrono::steady_clock::now() < giveUp) {
            glFinish();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            RunFrames(services_, {&monitor}, t, t + 0.1, 0.1, {{64, 32}}, 0.75f);
            t += 0.1;
        }
    }

    PerfMonitor& Monitor(const std::string& name) {
        names_.push_back(std::make_unique<std::string>(name));
        monitors_.push_back(std::make_unique<PerfMonitor>(*names_.back(), switch_));
        return *monitors_.back();
    }

    FakeServices services_;
    MonitorSwitch switch_{services_};
    std::vector<std::unique_ptr<std::string>> names_;
    std::vector<std::unique_ptr<PerfMonitor>> monitors_;
};

TEST_F(MonitorTest, FolderListInOrder) {
    struct Case {
        const char* what;
        bool documents;
        std::vector<const char*> variables;
        std::vector<std::string> expected;
    };
    const std::string wuq = kSep + "WuqFX" + kSep;
    const std::string docs = kSep + "Documents" + wuq;
    const Case cases[] = {
        {"all four", true, {"OneDrive", "USERPROFILE", "PUBLIC"},
         {"/u/Documents" + wuq, "/od" + docs, "/up" + docs, "/pub" + docs}},
        {"no documents folder from the system", false, {"USERPROFILE", "PUBLIC"},
         {"/up" + docs, "/pub" + docs}},
        {"nothing at all", false, {}, {}},
    };
    for (const Case& c : cases) {
        FakeServices services;
        if (c.documents) services.documents = "/u/Documents";
        const std::map<std::string, std::string> values = {
            {"OneDrive", "/od"}, {"USERPROFILE", "/up"}, {"PUBLIC", "/pub"}};
        for (const char* variable : c.variables) services.env[variable] = values.at(variable);
        MonitorSwitch monitorSwitch(services);
        EXPECT_EQ(monitorSwitch.Folders(), c.expected) << c.what;
    }
}

TEST_F(MonitorTest, WhereTheLinesGo) {
    struct Case {
        const char* what;
        bool perfVariable;
        std::vector<int> markers;          // candidates holding "perf_on"
        std::vector<int> existingFolders;  // candidates that exist
        bool noCandidates;
        std::string expectedLog;  // empty: nothing written
    };
    const Case cases[] = {
        {"FX_PERF, no marker: the first candidate", true, {}, {0, 1, 2, 3}, false,
         Homes::Candidate(0) + "perf.log"},
        {"a marker only in PUBLIC's folder", false, {3}, {0, 1, 2, 3}, false,
         Homes::Candidate(3) + "perf.log"},
        {"markers in two folders: the first in list order", false, {2, 1}, {0, 1, 2, 3}, false,
         Homes::Candidate(1) + "perf.log"},
        {"FX_PERF and a marker: the marker's folder", true, {2}, {0, 1, 2, 3}, false,
         Homes::Candidate(2) + "perf.log"},
        {"neither: off", false, {}, {0, 1, 2, 3}, false, ""},
        {"the first candidate does not exist", true, {}, {1, 2, 3}, false, ""},
        {"no candidate at all: the current folder", true, {}, {}, true, "perf.log"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeServices services;
        if (!c.noCandidates) Homes::Configure(services);
        if (c.perfVariable) services.env["FX_PERF"] = "";
        for (int i : c.existingFolders) services.existing.insert(Homes::Candidate(i));
        for (int i : c.markers) services.existing.insert(Homes::Candidate(i) + "perf_on");
        MonitorSwitch monitorSwitch(services);
        const std::string name = "Wuq Ghostweave";
        PerfMonitor monitor(name, monitorSwitch);
        RunFrames(services, {&monitor}, 0.0, 5.5, 0.1, {{64, 32}});
        monitor.ReleaseQueries();
        if (c.expectedLog.empty()) {
            EXPECT_TRUE(services.appends.empty());
        } else {
            ASSERT_EQ(services.appends.size(), 1u);
            EXPECT_EQ(services.appends[0].path, c.expectedLog);
        }
    }
}

TEST_F(MonitorTest, LineFormatWithoutGpuSamples) {
    testsupport::QueryCallCounter queries;
    queries.HoldResults(true);  // no timestamp pair ever completes
    services_.env["FX_PERF"] = "1";
    Homes::Configure(services_);
    services_.existing.insert(Homes::Candidate(0));
    PerfMonitor& monitor = Monitor("Wuq Ghostweave");
    RunFrames(services_, {&monitor}, 0.0, 5.05, 0.1, {{64, 32}}, 0.75f);
    ASSERT_EQ(services_.appends.size(), 1u);
    // 51 frames in 5.002 s, each 2 ms of CPU time.
    EXPECT_EQ(services_.appends[0].text,
              "2025-01-02 03:04:05  Wuq Ghostweave       64x32    scale  75%   10.2 fps  "
              "gpu  -1.00 ms (max   0.00)  cpu  2.00 ms (max  2.00)\n");
    EXPECT_NEAR(services_.appends[0].time, 5.002, 1e-9);

    // All four pairs stayed in flight and nothing was read. Released, the
    // results are read at a frame start once the driver has them.
    EXPECT_EQ(queries.ResultReads(), 0);
    queries.HoldResults(false);
    FramesUntilRead(queries, monitor, 2 * 4, 5.1);
    EXPECT_GE(queries.ResultReads(), 2 * 4);
    EXPECT_EQ(queries.ResultReads() % 2, 0) << "a pair's start and end are read together";
}

// A driver out of query names (names of 0, GL_OUT_OF_MEMORY) costs the
// monitor its GPU samples until a later frame can make them; the host finds
// no error of it, and the CPU side goes on. Each frame asks for the start
// names and then for the end names; either request may be the one that fails.
TEST_F(MonitorTest, QueryNamesThatCannotBeMadeCostOnlyTheGpuSamples) {
    ASSERT_TRUE(glfaults::Interposed());
    const struct {
        const char* label;
        int failing;  // the request of each frame that fails, from 0
        bool andLater;  // and every later request of the frame
    } cases[] = {{"every name", 0, true}, {"the start names", 0, false}, {"the end names", 1, false}};
    services_.env["FX_PERF"] = "1";
    Homes::Configure(services_);
    services_.existing.insert(Homes::Candidate(0));
    double t = 0.0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        testsupport::QueryCallCounter queries;
        PerfMonitor& monitor = Monitor("Wuq Ghostweave");
        const size_t lines = services_.appends.size();
        const double start = t;
        int requests = 0, errorFrames = 0, framesWithQueries = 0;
        for (int frame = 0; frame < 51; ++frame, t += 0.1) {
            glfaults::Reset();
            glfaults::FailAt(glfaults::Kind::kObjectName, c.failing, c.andLater);
            {
                glfaults::ArmedScope armed;
                RunFrames(services_, {&monitor}, t, t + 0.05, 0.1, {{64, 32}}, 0.75f);
            }
            requests += glfaults::Count(glfaults::Kind::kObjectName);
            errorFrames += glGetError() != GL_NO_ERROR;
            framesWithQueries += monitor.HasQueries();
        }
        glfaults::Reset();
        EXPECT_EQ(errorFrames, 0) << "frames that left the host a GL error";
        EXPECT_EQ(framesWithQueries, 0) << "frames that kept the names made";
        EXPECT_EQ(requests, 2 * 51) << "both requests made again on every frame";
        ASSERT_EQ(services_.appends.size(), lines + 1);
        EXPECT_NEAR(services_.appends.back().time, start + 5.002, 1e-6);
        EXPECT_NE(services_.appends.back().text.find("gpu  -1.00 ms (max   0.00)  cpu  2.00 ms"),
                  std::string::npos)
            << services_.appends.back().text;

        {
            glfaults::ArmedScope armed;
            FramesUntilRead(queries, monitor, 2, t);
        }
        glfaults::Reset();
        EXPECT_TRUE(monitor.HasQueries());
        EXPECT_GE(queries.ResultReads(), 2);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        t += 100.0;
    }
}

TEST_F(MonitorTest, MarkerRemovedAndCreatedAgain) {
    Homes::Configure(services_);
    for (int i = 0; i < 4; ++i) services_.existing.insert(Homes::Candidate(i));
    const std::string marker = Homes::Candidate(1) + "perf_on";
    services_.existing.insert(marker);
    PerfMonitor& monitor = Monitor("Probe");
    RunFrames(services_, {&monitor}, 0.0, 7.0, 0.1, {{64, 32}});
    services_.existing.erase(marker);
    RunFrames(services_, {&monitor}, 7.0, 12.0, 0.1, {{64, 32}});
    EXPECT_FALSE(monitor.Active());
    services_.existing.insert(marker);
    RunFrames(services_, {&monitor}, 12.0, 18.0, 0.1, {{64, 32}});
    // Off at the first scan after the removal (9 s), so the period that
    // began at 5 s never ends; on again at the scan at 12 s, with a line
    // 5 s later.
    ASSERT_EQ(services_.appends.size(), 2u);
    EXPECT_NEAR(services_.appends[0].time, 5.002, 1e-6);
    EXPECT_NEAR(services_.appends[1].time, 17.002, 1e-6);
}

TEST_F(MonitorTest, TwoInstancesWriteTheirOwnLines) {
    services_.env["FX_PERF"] = "1";
    Homes::Configure(services_);
    services_.existing.insert(Homes::Candidate(0));
    PerfMonitor& first = Monitor("First");
    PerfMonitor& second = Monitor("Second effect");
    RunFrames(services_, {&first, &second}, 0.0, 5.05, 0.1, {{64, 32}, {1920, 1080}});
    ASSERT_EQ(services_.appends.size(), 2u);
    EXPECT_EQ(services_.appends[0].path, services_.appends[1].path);
    EXPECT_NE(services_.appends[0].text.find("  First                64x32 "), std::string::npos)
        << services_.appends[0].text;
    EXPECT_NE(services_.appends[1].text.find("  Second effect      1920x1080  scale"), std::string::npos)
        << services_.appends[1].text;
}

TEST_F(MonitorTest, OffCostsOneLookEveryThreeSeconds) {
    struct Case {
        const char* what;
        bool on;
    };
    for (const Case& c : {Case{"off", false}, Case{"on, for contrast", true}}) {
        SCOPED_TRACE(c.what);
        FakeServices services;
        Homes::Configure(services);
        for (int i = 0; i < 4; ++i) services.existing.insert(Homes::Candidate(i));
        if (c.on) services.env["FX_PERF"] = "1";
        MonitorSwitch monitorSwitch(services);
        const std::string name = "x";
        PerfMonitor a(name, monitorSwitch), b(name, monitorSwitch);
        testsupport::QueryCallCounter queries;
        // Two instances at 60 fps for 10 s: scans at 0, 3, 6 and 9 s.
        RunFrames(services, {&a, &b}, 0.0, 10.0, 1.0 / 60.0, {{64, 32}, {64, 32}});
        if (!c.on) {
            EXPECT_EQ(queries.Calls(), 0);
            EXPECT_EQ(services.appendCalls, 0);
            EXPECT_EQ(services.statCalls, 4 * 4);
            EXPECT_EQ(services.envLookups, 4 + 3);  // FX_PERF per scan, the list once
        } else {
            EXPECT_GT(queries.Calls(), 0);
            EXPECT_EQ(services.appendCalls, 2);
        }
        a.ReleaseQueries();
        b.ReleaseQueries();
    }
}

TEST(PassTimersTest, EachContextTimesWithItsOwnQueries) {
    // Query objects are not shared between contexts: a host that renders in
    // two gets a set in each, and no GL error in either.
    harness::GLContext& first = testsupport::Context();
    std::unique_ptr<harness::GLContext> second = harness::GLContext::Create();
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    PassTimers timers(true, out);
    timers.NameSlots(fx::PassNames());
    for (harness::GLContext* context : {&first, second.get(), &first, second.get()}) {
        context->MakeCurrent();
        harness::HostFramebuffer target(16, 16);
        target.Bind();
        timers.BeginPassTimer(0);
        glClear(GL_COLOR_BUFFER_BIT);
        timers.BeginPassTimer(5);
        glClear(GL_COLOR_BUFFER_BIT);
        timers.EndFrameTimers();
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
    second.reset();
    first.MakeCurrent();
    std::fclose(out);
}

// An effect without memory: the frame as the framework runs it.
class PlainEffect : public fx::FXBase {
public:
    PlainEffect() { SetupEffect("void main()\n{\n    fragColor = srcPM(i_uv / maxUV);\n}\n", false, 0, 2); }
};

// Frames of a real effect, with the process's switch on these services.
class EffectMonitorTest : public testing::Test {
protected:
    void SetUp() override {
        testsupport::Context();
        MonitorSwitch::Process().UseServices(services_);
        target_ = std::make_unique<harness::HostFramebuffer>(64, 32);
        const std::vector<uint8_t> pixels(64 * 32 * 4, 200);
        input_ = harness::Texture::FromRGBA8(64, 32, pixels.data());
    }
    void TearDown() override { MonitorSwitch::Process().UseServices(diagnostics::SystemServices()); }

    void Frame(fx::FXBase& effect, double t) {
        services_.SetSeconds(t);
        ASSERT_EQ(testsupport::ProcessFrame(effect, input_, *target_, t), ffgl::kSuccess);
        ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }

    FakeServices services_;
    std::unique_ptr<harness::HostFramebuffer> target_;
    harness::Texture input_;
};

TEST_F(EffectMonitorTest, FramesMakeNoQueryCallUntilSwitchedOnAndCleanUpReleasesThem) {
    Homes::Configure(services_);
    services_.existing.insert(Homes::Candidate(0));
    const hostchecks::GLObjectCounts before = hostchecks::Count();
    PlainEffect effect;
    effect.SetPluginName("Memory probe");
    ASSERT_EQ(effect.InitGL({0, 0, 64, 32}), ffgl::kSuccess);
    testsupport::QueryCallCounter queries;
    ASSERT_FALSE(PassTimers::Process().Enabled());
    // Frames 0.5 s apart: the monitor's schedule is all that matters here.
    for (int i = 0; i < 8; ++i) Frame(effect, 0.5 * i);
    EXPECT_EQ(queries.Calls(), 0);
    EXPECT_EQ(services_.appendCalls, 0);

    // Seen at the scan at 6 s; the period's line comes 5 s later.
    services_.env["FX_PERF"] = "";
    for (int i = 8; i <= 22; ++i) Frame(effect, 0.5 * i);
    EXPECT_GT(queries.Calls(), 0);
    EXPECT_TRUE(effect.Monitor().HasQueries());
    ASSERT_EQ(services_.appends.size(), 1u);
    EXPECT_NE(services_.appends[0].text.find("  Memory probe         64x32    scale 100%"),
              std::string::npos)
        << services_.appends[0].text;

    effect.DeInitGL();
    EXPECT_FALSE(effect.Monitor().HasQueries());
    const std::vector<std::string> left = hostchecks::Differences(before, hostchecks::Count());
    EXPECT_TRUE(left.empty()) << left.front();
}

TEST(PassTimersTest, OneLinePerThirtyFramesStagesThatDidNotRunAddNothing) {
    testsupport::Context();
    harness::HostFramebuffer target(16, 16);
    target.Bind();
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    {
        PassTimers timers(true, out);
        timers.NameSlots(fx::PassNames());
    timers.NameSlots(fx::PassNames());
        for (int frame = 0; frame < 59; ++frame) {
            for (int slot : {0, 1, 5}) {
                timers.BeginPassTimer(slot);
                glClear(GL_COLOR_BUFFER_BIT);
            }
            timers.EndFrameTimers();
        }
    }
    std::rewind(out);
    std::string text;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, out)) text += buffer;
    std::fclose(out);
    const std::regex line(
        R"(passes ms: stab \d+\.\d{3} fields \d+\.\d{3} hist 0\.000 pre 0\.000 state 0\.000 main \d+\.\d{3} blit 0\.000 debris 0\.000\n)");
    EXPECT_TRUE(std::regex_match(text, line)) << text;
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// Query names a driver cannot make leave the host no error and time
// nothing (the frames still count towards the line); once names can be
// made, the slots are timed again.
TEST(PassTimersTest, QueryNamesThatCannotBeMadeAreTriedAgain) {
    ASSERT_TRUE(glfaults::Interposed());
    testsupport::Context();
    harness::HostFramebuffer target(16, 16);
    target.Bind();
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    testsupport::QueryCallCounter queries;
    PassTimers timers(true, out);
    timers.NameSlots(fx::PassNames());
    const auto frames = [&] {
        glfaults::ArmedScope armed;
        for (int frame = 0; frame < PassTimers::kFramesPerLine; ++frame) {
            for (int slot : {0, 5}) {
                timers.BeginPassTimer(slot);
                glClear(GL_COLOR_BUFFER_BIT);
            }
            timers.EndFrameTimers();
        }
    };
    glfaults::Reset();
    glfaults::FailAt(glfaults::Kind::kObjectName, 0, true);
    frames();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(queries.ResultReads(), 0);
    glfaults::Lift();
    frames();
    glfaults::Reset();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(queries.ResultReads(), 2 * PassTimers::kFramesPerLine);

    std::rewind(out);
    char buffer[512];
    std::vector<std::string> lines;
    while (std::fgets(buffer, sizeof buffer, out)) lines.push_back(buffer);
    std::fclose(out);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0],
              "passes ms: stab 0.000 fields 0.000 hist 0.000 pre 0.000 state 0.000 main 0.000 "
              "blit 0.000 debris 0.000\n");
}

class PassTimesTest : public EffectMonitorTest {};

TEST_F(PassTimesTest, SwitchedOnAtLoadOneLinePerThirtyFramesOfAllInstances) {
    ASSERT_TRUE(PassTimers::Process().Enabled()) << "run with FX_PASS_TIMES set";
    PlainEffect first, second;
    ASSERT_EQ(first.InitGL({0, 0, 64, 32}), ffgl::kSuccess);
    ASSERT_EQ(second.InitGL({0, 0, 64, 32}), ffgl::kSuccess);
    testing::internal::CaptureStderr();
    for (int i = 0; i < 15; ++i) {
        Frame(first, 0.1 * i);
        Frame(second, 0.1 * i);
    }
    const std::string text = testing::internal::GetCapturedStderr();
    first.DeInitGL();
    second.DeInitGL();
    const std::regex line(
        R"(passes ms: stab \d+\.\d{3} fields \d+\.\d{3} hist 0\.000 pre 0\.000 state 0\.000 main \d+\.\d{3} blit 0\.000 debris 0\.000\n)");
    EXPECT_TRUE(std::regex_match(text, line)) << text;
}

// Throws after the analysis, with a pass timer running.
class ThrowingEffect : public PlainEffect {
protected:
    void AfterAnalysis() override { throw std::runtime_error("effect failed"); }
};

TEST_F(PassTimesTest, SwitchedOnAFrameThatThrowsLeavesNoQueryRunning) {
    ASSERT_TRUE(PassTimers::Process().Enabled()) << "run with FX_PASS_TIMES set";
    ThrowingEffect effect;
    ASSERT_EQ(effect.InitGL({0, 0, 64, 32}), ffgl::kSuccess);
    EXPECT_ANY_THROW(Frame(effect, 0.0));
    GLint running = -1;
    glGetQueryiv(GL_TIME_ELAPSED, GL_CURRENT_QUERY, &running);
    EXPECT_EQ(running, 0) << "the host could not start a timer query of its own";
    effect.DeInitGL();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(PassTimesTest, SwitchedOffNoLineNoQuery) {
    ASSERT_FALSE(PassTimers::Process().Enabled()) << "run without FX_PASS_TIMES";
    PlainEffect effect;
    ASSERT_EQ(effect.InitGL({0, 0, 64, 32}), ffgl::kSuccess);
    testsupport::QueryCallCounter queries;
    testing::internal::CaptureStderr();
    for (int i = 0; i < 30; ++i) Frame(effect, 0.1 * i);
    const std::string text = testing::internal::GetCapturedStderr();
    effect.DeInitGL();
    EXPECT_EQ(text, "");
    EXPECT_EQ(queries.Calls(), 0);
}

}  // namespace
