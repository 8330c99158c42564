// Every GL resource the effect makes, made to fail in turn: each texture
// allocation, framebuffer check, shader compile, program link and object
// name of a short clip (with a change of render scale and of material in
// the middle, and a resize to a new field grid), once and for good. Per
// site: no crash; what is meant to happen (a set-up failure refuses
// the instance, a field-grid failure fails its frame, anything else only
// skips its stage or falls back, and a stage skipped once comes back to the
// clean picture); the host never finds a GL error it did not leave (and
// finds its own still there), nor its GL state changed, nor a GL object
// left once the instance is gone.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "EffectFrames.h"
#include "GLHooks.h"
#include "GLTestSupport.h"
#include "effects/IMAG_Ghostweave.h"
#include "fixtures/FootageScene.h"
#include "harness/HostFramebuffer.h"
#include "harness/Texture.h"
#include "harness/checks/GLObjectCounts.h"
#include "harness/checks/GLStateSnapshot.h"
#include "gpu/Limits.h"
#include "gpu/RenderTarget.h"
#include "harness/media/ImageComparison.h"

namespace {

using testsupport::TargetFault;
using Kind = glfaults::Kind;

class Ghostweave : public IMAG_Ghostweave {
public:
    void Set(const char* name, float value) { ASSERT_TRUE(GetParam(name)->SetValue(value)); }
    float Get(const char* name) { return GetParam(name)->GetValue(); }
};

using Values = std::vector<std::pair<const char*, float>>;

struct Setting {
    const char* label;
    Values values;
};

const Setting kSettings[] = {
    {"defaults", {}},
    {"debris Auto at 1", {{"Material", 1.0f}, {"Debris", 1.0f}}},
    {"Studio_3D 1, Inertia 2", {{"Studio_3D", 1.0f}, {"Inertia", 2.0f}}},
    {"motion reveal", {{"Motion_Mode", 1.0f}}},
};

// The clip: two frames at 160x90, "Render_Scale" to 50% before frame 2,
// "Material" changed before frame 3, a resize to 120x90 (a new field grid)
// before frame 4, then frames to warm up again; the last one is compared.
constexpr int kFrames = 7;
constexpr int kScaleChange = 2;
constexpr int kMaterialChange = 3;
constexpr int kResize = 4;
// Frames on which the host leaves a GL error of its own pending.
bool HostErrorBefore(int frame) { return frame == 1 || frame == 5; }

// A stage skipped once has warmed up again by the last frame: a still
// figure with sensor noise, so every history settles to the same picture.
constexpr media::Tolerance kRecovered{24.0, 0.75};  // 8-bit steps

struct Fault {
    Kind kind;
    int n;
    bool forGood;
};

// The context's compile threads hidden while it lives, as on a driver
// without them: every program made one after another.
struct SerialCompile {
    SerialCompile() { gpu::HideParallelCompile(true); }
    ~SerialCompile() { gpu::HideParallelCompile(false); }
    SerialCompile(const SerialCompile&) = delete;
    SerialCompile& operator=(const SerialCompile&) = delete;
};

std::string Describe(const Fault& f) {
    return std::string(glfaults::KindName(f.kind)) + " #" + std::to_string(f.n) +
           (f.forGood ? " for good" : " once");
}

// A host: an input picture and a framebuffer of the clip's current size.
struct Host {
    explicit Host(uint32_t width, uint32_t height) { Resize(width, height); }
    void Resize(uint32_t w, uint32_t h) {
        width = w;
        height = h;
        target = std::make_unique<harness::HostFramebuffer>(w, h);
    }
    harness::Texture Input(int frame) const {
        const media::Image picture = footage::HostFrame(scene, frame, width, height);
        return harness::Texture::FromRGBA8(width, height, picture.pixels.data());
    }
    footage::Scene scene = footage::Still();
    uint32_t width = 0, height = 0;
    std::unique_ptr<harness::HostFramebuffer> target;
};

// Tags each creation call with the host call and the pass it was made in.
struct Tagger : fx::PassObserver {
    void BeginPass(fx::Pass pass) override {
        if (fault) fault->Tag(prefix + fx::PassName(pass));
    }
    void EndFrame() override {
        if (fault) fault->Tag(prefix + "end");
    }
    TargetFault* fault = nullptr;
    std::string prefix;
};

struct ClipRun {
    bool refused = false;
    std::vector<bool> frameOk;
    std::vector<uint8_t> lastPicture;  // empty when the last frame failed
    std::vector<std::vector<uint8_t>> pictures;  // every frame's, empty where it failed
    std::vector<glfaults::Call> calls;
    std::vector<std::string> problems;
    std::string output;  // what the run wrote to the standard output
};

// The host call tag's first part, "init", "grid" (a frame before its first
// pass: the field grid), a pass name, or "end".
std::string Phase(const std::string& tag) {
    const size_t colon = tag.find(": ");
    return colon == std::string::npos ? tag : tag.substr(colon + 2);
}
int FrameOf(const std::string& tag) {
    return tag.rfind("frame ", 0) == 0 ? std::stoi(tag.substr(6)) : -1;
}

class ResourceFaults : public testing::Test {
protected:
    void SetUp() override {
        testsupport::Context();
        if (!TargetFault::CallsReachable())
            GTEST_SKIP() << "this test program does not interpose the GL creation calls";
    }

    // One call into an instance, as a host checks it: no GL error left but
    // its own (which must still be there), the GL state it handed over.
    void HostCall(ClipRun& run, const std::string& what, bool hostError,
                  const std::function<void()>& call) {
        while (glGetError() != GL_NO_ERROR) {
        }
        if (hostError) glEnable(0xFFFF);  // GL_INVALID_ENUM, the host's own
        const hostchecks::GLStateSnapshot before = hostchecks::Capture();
        {
            TargetFault::Armed armed;
            call();
        }
        const GLenum first = glGetError();
        const GLenum second = first == GL_NO_ERROR ? GL_NO_ERROR : glGetError();
        const GLenum expected = hostError ? GL_INVALID_ENUM : GL_NO_ERROR;
        if (first != expected || second != GL_NO_ERROR) {
            char text[160];
            std::snprintf(text, sizeof text, "%s: GL errors 0x%04X, 0x%04X after it (host left 0x%04X)",
                          what.c_str(), first, second, expected);
            run.problems.push_back(text);
        }
        while (glGetError() != GL_NO_ERROR) {
        }
        hostchecks::GLStateSnapshot after = hostchecks::Capture();
        // Units the call drew with may be left empty, unit 0 active.
        for (int unit = 0; unit < after.textureUnits; ++unit)
            if (after.texture2D[unit] == 0) after.texture2D[unit] = before.texture2D[unit];
        if (after.activeTexture == GL_TEXTURE0) after.activeTexture = before.activeTexture;
        const std::vector<std::string> changes = hostchecks::Differences(before, after);
        if (!changes.empty())
            run.problems.push_back(what + " changed GL state: " + hostchecks::JoinLines(changes));
    }

    // The clip through one instance; `fault` planned before it is made.
    // With `other`, a second instance renders alongside, unarmed, and its
    // last picture goes to `otherPicture`.
    ClipRun Clip(const Setting& setting, std::optional<Fault> fault, bool withOther = false,
             std::vector<uint8_t>* otherPicture = nullptr) {
        ClipRun run;
        testing::internal::CaptureStdout();
        TargetFault hook;
        const hostchecks::GLObjectCounts objectsBefore = hostchecks::Count();
        Host host(160, 90);
        std::unique_ptr<Ghostweave> other;
        if (withOther) {
            other = std::make_unique<Ghostweave>();
            if (other->InitGL({0, 0, 160, 90}) != ffgl::kSuccess)
                run.problems.push_back("the other instance was refused");
            for (const auto& [name, value] : setting.values) other->Set(name, value);
        }
        hook.ResetCalls();
        if (fault) hook.FailCall(fault->kind, fault->n, fault->forGood);

        auto effect = std::make_unique<Ghostweave>();
        Tagger tagger;
        tagger.fault = &hook;
        effect->SetPassObserver(&tagger);
        hook.Tag("init");
        uint32_t init = ffgl::kFail;
        HostCall(run, "instantiate", false, [&] { init = effect->InitGL({0, 0, 160, 90}); });
        if (init != ffgl::kSuccess) {
            run.refused = true;
            // What the entry point does after every failed initialisation.
            HostCall(run, "clean-up after a refusal", false, [&] { effect->DeInitGL(); });
        } else {
            for (const auto& [name, value] : setting.values) effect->Set(name, value);
            for (int frame = 0; frame < kFrames; ++frame) {
                Ghostweave* both[] = {effect.get(), other.get()};
                for (Ghostweave* e : both) {
                    if (!e) continue;
                    if (frame == kScaleChange) e->Set("Render_Scale", 3.0f);
                    if (frame == kMaterialChange)
                        e->Set("Material", e->Get("Material") == 0.0f ? 1.0f : 4.0f);
                }
                if (frame == kResize) {
                    host.Resize(120, 90);
                    HostCall(run, "resize", false, [&] { effect->Resize({0, 0, 120, 90}); });
                    if (other) other->Resize({0, 0, 120, 90});
                }
                const harness::Texture input = host.Input(frame);
                const double seconds = host.scene.Seconds(frame);
                if (other) {
                    host.target->Clear(0, 0, 0, 0);
                    testsupport::ProcessFrame(*other, input, *host.target, seconds);
                    if (otherPicture && frame == kFrames - 1) *otherPicture = host.target->ReadRGBA8();
                }
                host.target->Clear(0, 0, 0, 0);
                host.target->Bind();
                tagger.prefix = "frame " + std::to_string(frame) + ": ";
                hook.Tag(tagger.prefix + "grid");
                uint32_t result = ffgl::kFail;
                HostCall(run, "frame " + std::to_string(frame), HostErrorBefore(frame),
                         [&] { result = testsupport::ProcessFrame(*effect, input, *host.target, seconds); });
                run.frameOk.push_back(result == ffgl::kSuccess);
                run.pictures.push_back(result == ffgl::kSuccess ? host.target->ReadRGBA8()
                                                                 : std::vector<uint8_t>());
                if (frame == kFrames - 1) run.lastPicture = run.pictures.back();
            }
            hook.Tag("deinit");
            HostCall(run, "remove the instance", false, [&] { effect->DeInitGL(); });
        }
        run.calls = hook.Calls();
        run.output = testing::internal::GetCapturedStdout();
        effect.reset();
        if (other) {
            other->DeInitGL();
            other.reset();
        }
        host.target.reset();
        const std::vector<std::string> left =
            hostchecks::Differences(objectsBefore, hostchecks::Count());
        if (!left.empty()) run.problems.push_back("GL objects left: " + hostchecks::JoinLines(left));
        return run;
    }

    // Whether the outcome is the one meant for the failed call.
    void Judge(const std::string& label, const ClipRun& clean, const ClipRun& run, const Fault& fault) {
        SCOPED_TRACE(label + ", " + Describe(fault));
        for (const std::string& problem : run.problems) ADD_FAILURE() << problem;
        std::vector<const glfaults::Call*> failed;
        for (const glfaults::Call& call : run.calls)
            if (call.failed) failed.push_back(&call);
        ASSERT_FALSE(failed.empty()) << "the site was never reached";
        const glfaults::Call& first = *failed.front();
        const std::string site = first.what + " in " + first.tag;
        // The log of a program that does not link goes out under the
        // fragment stage's prefix, which users search their host's console for.
        if (first.kind == Kind::kLink) {
            EXPECT_NE(run.output.find("Fragment Shader error: "), std::string::npos) << site;
            EXPECT_EQ(run.output.find("link error"), std::string::npos) << site;
        }
        if (Phase(first.tag) == "init") {
            EXPECT_TRUE(run.refused) << site << ": a set-up failure must refuse the instance";
            return;
        }
        ASSERT_FALSE(run.refused) << site << ": only set-up failures refuse the instance";
        // A frame fails exactly when a field-grid call failed in it.
        for (int frame = 0; frame < static_cast<int>(run.frameOk.size()); ++frame) {
            bool gridFailed = false;
            for (const glfaults::Call* call : failed)
                gridFailed |= FrameOf(call->tag) == frame && Phase(call->tag) == "grid";
            EXPECT_EQ(run.frameOk[frame], !gridFailed)
                << "frame " << frame << " after " << site
                << (gridFailed ? ": the field grid's failure must fail the frame"
                               : ": only the field grid's failure fails a frame");
        }
        // Whatever fell back, the host gets premultiplied colour.
        for (size_t i = 0; i + 3 < run.lastPicture.size(); i += 4) {
            const uint8_t* p = &run.lastPicture[i];
            if (p[0] > p[3] || p[1] > p[3] || p[2] > p[3]) {
                ADD_FAILURE() << site << ": the last frame is not premultiplied at pixel " << i / 4;
                break;
            }
        }
        if (fault.forGood || run.lastPicture.empty()) return;
        // A program made on first need stays failed: its feature falls back.
        const bool program = first.kind == Kind::kCompile || first.kind == Kind::kLink ||
                             first.what == "glCreateShader" || first.what == "glCreateProgram";
        if (program) return;
        const media::Comparison c = media::CompareImages(
            clean.lastPicture.data(), run.lastPicture.data(), 120, 90, kRecovered);
        EXPECT_TRUE(c.passed) << site << ": the last frame is not back to the clean one's: "
                              << media::Describe(c, kRecovered);
    }
};

// Identifies a creation site across runs and settings: its kind, what it
// makes (size and format, the program's source) and the stage it is made
// in. Calls alike in all three take the same road through the code.
std::string Signature(const glfaults::Call& call) {
    return std::string(glfaults::KindName(call.kind)) + "|" + call.what + "|" + Phase(call.tag);
}

// The index of each call among the calls of its kind.
std::vector<int> KindIndices(const std::vector<glfaults::Call>& calls) {
    int next[glfaults::kKinds] = {};
    std::vector<int> indices;
    for (const glfaults::Call& call : calls) indices.push_back(next[static_cast<int>(call.kind)]++);
    return indices;
}

TEST_F(ResourceFaults, EverySiteFailsTheWayItIsMeantTo) {
    // Each site where a driver without compile threads meets it; with them,
    // a first-need program is started at set-up but fails at first need,
    // as ProgramFailuresAreAlikeWithCompileThreads holds.
    const SerialCompile serial;
    std::set<std::string> walked, walkedForGood;
    int sites = 0, runs = 0;
    for (const Setting& setting : kSettings) {
        const ClipRun clean = Clip(setting, std::nullopt);
        ASSERT_TRUE(clean.problems.empty()) << setting.label << ": " << clean.problems.front();
        ASSERT_FALSE(clean.refused) << setting.label;
        ASSERT_FALSE(clean.lastPicture.empty()) << setting.label;
        const std::vector<int> indices = KindIndices(clean.calls);
        int settingSites = 0;
        for (size_t i = 0; i < clean.calls.size(); ++i) {
            // Sites walked already, here or at another setting, are not
            // walked again.
            const glfaults::Call& call = clean.calls[i];
            if (!walked.insert(Signature(call)).second) continue;
            ++settingSites;
            const Fault once{call.kind, indices[i], false};
            Judge(setting.label, clean, Clip(setting, once), once);
            ++runs;
            // For good, every later call of the kind fails too: once per
            // kind and stage tells all there is.
            const std::string stage = std::string(glfaults::KindName(call.kind)) + Phase(call.tag);
            if (!walkedForGood.insert(stage).second) continue;
            const Fault forGood{call.kind, indices[i], true};
            Judge(setting.label, clean, Clip(setting, forGood), forGood);
            ++runs;
        }
        std::printf("[ sites    ] %s: %zu creation calls, %d walked\n", setting.label,
                    clean.calls.size(), settingSites);
        sites += settingSites;
    }
    std::printf("[ sites    ] %d creation sites walked in %d runs\n", sites, runs);
    EXPECT_GT(sites, 0);
}

// Every frame of the clip to the byte alike whether the driver compiles on
// threads of its own or one after another, at the benchmark's settings and
// with the motion reveal.
TEST_F(ResourceFaults, FramesAreAlikeWithCompileThreads) {
    gpu::HideParallelCompile(false);
    if (!gpu::CurrentLimits().parallelCompile)
        GTEST_SKIP() << "this driver has no compile threads";
    const Setting settings[] = {kSettings[0],
                                {"Studio_3D 1", {{"Studio_3D", 1.0f}}},
                                kSettings[1],
                                {"Sparks at 1", {{"Material", 9.0f}, {"Debris", 1.0f}}},
                                kSettings[3]};
    for (const Setting& setting : settings) {
        ClipRun serialRun;
        {
            const SerialCompile serial;
            serialRun = Clip(setting, std::nullopt);
        }
        const ClipRun threaded = Clip(setting, std::nullopt);
        for (const std::string& problem : threaded.problems) ADD_FAILURE() << problem;
        ASSERT_EQ(serialRun.pictures.size(), static_cast<size_t>(kFrames)) << setting.label;
        ASSERT_EQ(threaded.pictures.size(), static_cast<size_t>(kFrames)) << setting.label;
        for (int frame = 0; frame < kFrames; ++frame) {
            EXPECT_FALSE(threaded.pictures[frame].empty()) << setting.label << ", frame " << frame;
            EXPECT_TRUE(serialRun.pictures[frame] == threaded.pictures[frame])
                << setting.label << ": frame " << frame << " differs";
        }
        EXPECT_EQ(serialRun.output, threaded.output) << setting.label;
    }
}

// Each program that does not compile or link, the set-up's and those made
// on first need: the same refusal, frames, logs and last picture (to the
// byte) whether the driver compiles on threads of its own or one after
// another. Every fragment stage and link; the vertex stage, which the
// framework's programs share, of the first program of the set-up's hook (the
// main program before it is made apart) and of the first made on first need.
TEST_F(ResourceFaults, ProgramFailuresAreAlikeWithCompileThreads) {
    gpu::HideParallelCompile(false);
    if (!gpu::CurrentLimits().parallelCompile)
        GTEST_SKIP() << "this driver has no compile threads";
    // Between them every first-need program: the render scale the clip
    // turns to 50% (drawn apart only without debris), debris and the
    // motion reveal.
    const Setting settings[] = {
        kSettings[0],
        {"debris and motion reveal", {{"Material", 1.0f}, {"Debris", 1.0f}, {"Motion_Mode", 1.0f}}}};
    enum Part { kVertex, kFragment, kLinkPart, kParts };
    struct Site {
        std::string program;     // its link's fingerprint
        bool firstNeed = false;  // made in a frame, one after another
        std::array<std::array<int, kParts>, 2> index{};  // per road: the calls' kind indices
        std::array<bool, 2> seen{};
    };
    std::set<std::string> walkedPrograms;
    int firstNeed = 0, walked = 0;
    bool hookVertexWalked = false, firstNeedVertexWalked = false;
    for (const Setting& setting : settings) {
        // Road 0 one after another, road 1 on the driver's threads.
        std::vector<Site> sites;
        std::array<ClipRun, 2> clean;
        for (int road = 0; road < 2; ++road) {
            std::optional<SerialCompile> serial;
            if (road == 0) serial.emplace();
            clean[road] = Clip(setting, std::nullopt);
            ASSERT_TRUE(clean[road].problems.empty()) << road << ": " << clean[road].problems.front();
            ASSERT_FALSE(clean[road].refused);
            int compiles = 0, links = 0;
            for (const glfaults::Call& call : clean[road].calls) {
                if (call.kind == Kind::kCompile) ++compiles;
                if (call.kind != Kind::kLink) continue;
                auto it = std::find_if(sites.begin(), sites.end(),
                                       [&](const Site& s) { return s.program == call.what; });
                if (it == sites.end()) {
                    sites.push_back({call.what});
                    it = sites.end() - 1;
                }
                if (!it->seen[road]) {
                    it->seen[road] = true;
                    it->index[road] = {compiles - 2, compiles - 1, links};
                    if (road == 0) it->firstNeed = Phase(call.tag) != "init";
                }
                ++links;
            }
        }
        EXPECT_TRUE(clean[0].lastPicture == clean[1].lastPicture)
            << setting.label << ": the clean frames differ";
        for (size_t i = 0; i < sites.size(); ++i) {
            const Site& site = sites[i];
            // Started at set-up, a first-need program this clip never needs
            // is made on the threads' road only.
            ASSERT_TRUE(site.seen[1]) << site.program << " is made one after another only";
            if (!site.seen[0] || !walkedPrograms.insert(site.program).second) continue;
            firstNeed += site.firstNeed;
            for (int part = 0; part < kParts; ++part) {
                if (part == kVertex) {
                    bool& vertexWalked = site.firstNeed ? firstNeedVertexWalked : hookVertexWalked;
                    // The main program's vertex stage is its own.
                    if (vertexWalked || i == 0) continue;
                    vertexWalked = true;
                }
                const Kind kind = part == kLinkPart ? Kind::kLink : Kind::kCompile;
                std::array<ClipRun, 2> runs;
                for (int road = 0; road < 2; ++road) {
                    std::optional<SerialCompile> serial;
                    if (road == 0) serial.emplace();
                    runs[road] = Clip(setting, Fault{kind, site.index[road][part], false});
                }
                ++walked;
                SCOPED_TRACE(std::string(setting.label) + ", " + site.program +
                             (part == kVertex     ? " vertex compile"
                              : part == kFragment ? " fragment compile"
                                                  : " link"));
                for (const ClipRun& run : runs)
                    for (const std::string& problem : run.problems) ADD_FAILURE() << problem;
                const auto failedCall = [](const ClipRun& run) -> std::string {
                    for (const glfaults::Call& call : run.calls)
                        if (call.failed) return call.what;
                    return "none";
                };
                EXPECT_EQ(failedCall(runs[0]), failedCall(runs[1])) << "another call failed";
                if (part == kLinkPart) {
                    EXPECT_EQ(failedCall(runs[1]), site.program);
                }
                EXPECT_NE(runs[0].output.find("Shader error: "), std::string::npos) << "no log";
                EXPECT_EQ(runs[0].refused, runs[1].refused);
                EXPECT_EQ(runs[0].refused, !site.firstNeed) << "refused at the wrong programs";
                EXPECT_EQ(runs[0].frameOk, runs[1].frameOk);
                EXPECT_EQ(runs[0].output, runs[1].output) << "the logs differ";
                EXPECT_TRUE(runs[0].lastPicture == runs[1].lastPicture) << "the last frames differ";
            }
        }
    }
    std::printf("[ programs ] %zu programs, %d made on first need, %d failures walked\n",
                walkedPrograms.size(), firstNeed, walked);
    EXPECT_GT(firstNeed, 2);
    EXPECT_TRUE(hookVertexWalked && firstNeedVertexWalked);
}

// A second instance in the same context whose creation fails, while the
// first renders alongside: the first one's picture does not change.
TEST_F(ResourceFaults, OnlyTheSecondInstancesTargetsFail) {
    // As in the walk of every site: a driver without compile threads.
    const SerialCompile serial;
    const Setting& setting = kSettings[1];
    std::vector<uint8_t> otherClean;
    const ClipRun clean = Clip(setting, std::nullopt, true, &otherClean);
    ASSERT_TRUE(clean.problems.empty()) << clean.problems.front();
    ASSERT_FALSE(otherClean.empty());
    const std::vector<int> indices = KindIndices(clean.calls);
    int sites = 0;
    std::set<std::string> walked;
    for (size_t i = 0; i < clean.calls.size(); ++i) {
        if (!walked.insert(Signature(clean.calls[i])).second) continue;
        const Fault fault{clean.calls[i].kind, indices[i], false};
        std::vector<uint8_t> otherPicture;
        const ClipRun run = Clip(setting, fault, true, &otherPicture);
        Judge("second instance", clean, run, fault);
        // A refused second instance ends the clip before any frame.
        if (!run.refused) {
            EXPECT_EQ(otherPicture, otherClean) << Describe(fault) << ": the first instance changed";
        }
        ++sites;
    }
    std::printf("[ sites    ] second instance: %d creation sites walked\n", sites);
    EXPECT_GT(sites, 0);
}

// GL keeps one flag per kind of error and reading clears it: a target
// made while the host has an error pending reads the host's error with the
// one its failed allocation raised, and must give the host's back, whatever
// its kind, with the host's bindings and viewport as they were.
TEST_F(ResourceFaults, AHostsPendingErrorOutlivesACreationThatFailed) {
    GLuint emptyFramebuffer = 0;
    glGenFramebuffers(1, &emptyFramebuffer);
    const struct {
        const char* label;
        GLenum error;
        std::function<void()> raise;  // the host's own failing call
    } cases[] = {
        {"invalid enum", GL_INVALID_ENUM, [] { glHint(GL_TEXTURE_2D, GL_NICEST); }},
        {"invalid value", GL_INVALID_VALUE, [] { glLineWidth(-1.0f); }},
        {"invalid operation", GL_INVALID_OPERATION, [] { glEndQuery(GL_SAMPLES_PASSED); }},
        {"invalid framebuffer operation", GL_INVALID_FRAMEBUFFER_OPERATION,
         [&] {
             GLint bound = 0;
             glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &bound);
             glBindFramebuffer(GL_READ_FRAMEBUFFER, emptyFramebuffer);
             GLubyte pixel[4];
             glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
             glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(bound));
         }},
    };
    harness::HostFramebuffer host(32, 32);
    for (const auto& c : cases) {
        for (bool fails : {false, true}) {
            SCOPED_TRACE(std::string(c.label) + (fails ? ", allocation fails" : ", allocation made"));
            while (glGetError() != GL_NO_ERROR) {
            }
            host.Bind();
            glViewport(3, 4, 20, 21);
            c.raise();
            const hostchecks::GLStateSnapshot before = hostchecks::Capture();
            TargetFault fault;
            fault.ResetCalls();
            if (fails) fault.FailCall(Kind::kAllocation, 0, false);
            gpu::RenderTarget target;
            bool made = false;
            {
                TargetFault::Armed armed;
                made = target.Create(16, 16, GL_RGBA16F);
            }
            EXPECT_EQ(made, !fails);
            EXPECT_EQ(glGetError(), c.error);
            EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
            EXPECT_EQ(hostchecks::JoinLines(hostchecks::Differences(before, hostchecks::Capture())), "");
            target.Release();
        }
    }
    glDeleteFramebuffers(1, &emptyFramebuffer);
}

}  // namespace
