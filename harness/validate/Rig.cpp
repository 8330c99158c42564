/*
 * Drives a plug-in as a host would and records what goes wrong in Problems. Set-up is pulled in on
 * demand: a Scene asks the Rig for the input count, which needs the description, which needs an
 * initialised library and a current GL context. A frame then runs from Instantiate through Frame,
 * where time and beat come before the render, to CheckedFrame, which reads the pixels back.
 * Answers that cost several frames, such as OutputRepeats and Baseline, are cached in the Rig for
 * later cases. Teardown goes the other way, the instance and GL objects before the library and the
 * context.
 */
#include "harness/validate/Rig.h"

#include <GL/glew.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <cmath>
#include <cstdio>

#include "harness/Error.h"
#include "harness/checks/GLObjectCounts.h"
#include "harness/validate/Groups.h"

namespace validate {

namespace {

// Counts for the whole process rather than per Rig, because the log sink captures no Rig. Atomic,
// so messages logged from several threads are not lost.
std::atomic<size_t> logMessages{0};

}  // namespace

HostClock HostClock::At(double seconds) {
    HostClock clock;
    clock.seconds = seconds;
    // Four beats to a bar and 60 seconds to a minute give the 240. At 120 BPM a bar lasts 2 s, so
    // 3 s is 1.5 bars and the phase is 0.5. Using floor keeps negative times in range too: -0.5 s
    // gives 0.75.
    const double bars = seconds * clock.bpm / 240.0;
    clock.barPhase = static_cast<float>(bars - std::floor(bars));
    return clock;
}

Strictness StrictnessFor(int level, bool reduced) {
    Strictness s;
    s.level = level;
    s.reduced = reduced;
    static const int kCycles[] = {3, 10, 25, 50, 100};
    static const int kReloads[] = {2, 5, 10, 20, 20};
    static const int kFrames[] = {1, 2, 2, 3, 3};
    // Levels outside 1 to 5 use the nearest column, while s.level and the two flags below keep to
    // the level as given.
    const int i = std::clamp(level, 1, 5) - 1;
    s.lifecycleCycles = kCycles[i];
    s.reloads = kReloads[i];
    s.framesPerCase = kFrames[i];
    s.everyValue = level >= kEveryValueLevel;
    s.largeSizes = level >= kLargeSizesLevel;
    // Runs after the tables so that it overrides them: level 5 drops from 100 cycles, 20 reloads
    // and 3 frames to 1, 2 and 1. The flags everyValue and largeSizes still follow the level.
    if (reduced) {
        s.lifecycleCycles = 1;
        s.reloads = 2;  // a second load to compare with the first
        s.framesPerCase = 1;
    }
    return s;
}

// The pointers are taken once records_ has its final size. Editing a record in place is fine, but
// growing records_ could move the records and leave pointers_ dangling.
Inputs::Inputs(size_t count, const FFGLTexture& record) : records_(count, record) {
    for (FFGLTexture& r : records_) pointers_.push_back(&r);
}

Scene::Scene(Rig& rig, uint32_t width, uint32_t height, harness::PixelFormat format)
    : Scene(width, height, rig.InputCount(), format) {}

// Members are built in declaration order, so input must stay declared before inputs, which copies
// its record.
Scene::Scene(uint32_t width, uint32_t height, size_t inputCount, harness::PixelFormat format)
    : target(width, height, format),
      input(harness::Texture::FromRGBA8(width, height, Rig::PicturePixels(width, height).data())),
      inputs(inputCount, input.Record()) {}

Rig::Rig(std::string pluginPath, int level)
    : pluginPath_(std::move(pluginPath)), strictness_(StrictnessFor(level)) {
    harness::PluginLibrary::SetLogSink([](const std::string& message) {
        ++logMessages;
        std::fprintf(stderr, "plug-in log: %s\n", message.c_str());
    });
}

Rig::~Rig() {
    // The driver stays loaded to the end of the process: a child exits
    // right after its cases, and unloading Mesa first only costs time.
    if (context_) Context();
    // The instance goes before the library it was made from, and both it and the scene go while
    // the rig's context is current.
    sharedInstance_.reset();
    sharedScene_.reset();
    Unload();
    if (context_) harness::GLContext::KeepIdleUntilExit(std::move(context_));
}

void Rig::Reduce() {
    strictness_ = StrictnessFor(strictness_.level, true);
}

void Rig::SetFrameSeconds(double seconds) {
    frameSeconds_ = seconds;
    // A slow plug-in's hang limit is long from the first case on.
    NoteFrameSeconds(seconds);
}

// Switches to the rig's own context even when another is current, unlike Library, which leaves a
// current one alone.
harness::GLContext& Rig::Context() {
    if (!context_) context_ = harness::GLContext::Create();
    if (!context_->IsCurrent()) context_->MakeCurrent();
    return *context_;
}

harness::PluginLibrary& Rig::Loaded() {
    if (!library_) {
        library_ = std::make_unique<harness::PluginLibrary>(pluginPath_);
        // Installed before Library initialises the plug-in, so messages written during
        // initialisation are counted as well.
        library_->InstallLogCallback();
    }
    return *library_;
}

harness::PluginLibrary& Rig::Library() {
    // Whichever context a case made current stays current.
    if (!harness::GLContext::Current()) Context();
    harness::PluginLibrary& library = Loaded();
    if (!library.IsInitialised() && !library.Initialise()) {
        throw harness::Error("the plug-in failed to initialise (code 34)");
    }
    return library;
}

// The cached description stays, so Description and InputCount still answer without loading the
// plug-in again. The next call to Library loads and initialises a new copy.
void Rig::Unload() {
    library_.reset();
}

const harness::PluginDescription& Rig::Description() {
    if (!description_) description_ = Library().Describe();
    return *description_;
}

size_t Rig::InputCount() {
    return harness::InputsPerFrame(Description());
}

size_t Rig::LogMessages() {
    return logMessages;
}

std::vector<uint8_t> Rig::PicturePixels(uint32_t width, uint32_t height) {
    std::vector<uint8_t> pixels(size_t(width) * height * 4);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            // Samples at pixel centres, so u and v stay strictly between 0 and 1; a 1x1 picture
            // samples 0.5, 0.5.
            const float u = (x + 0.5f) / width, v = (y + 0.5f) / height;
            // Off-centre, so the figure reaches the right and top edges,
            // where a host's padding would lie.
            const float dx = (u - 0.62f) / 0.4f, dy = (v - 0.6f) / 0.5f;
            // Full inside five sixths of the ellipse's radius, then falling to 0 at its rim. Alpha
            // therefore runs from 0.35 (byte 89) in the surround to 1.0 (byte 255).
            const float inside = std::clamp((1.0f - std::sqrt(dx * dx + dy * dy)) * 6.0f, 0.0f, 1.0f);
            const float alpha = 0.35f + 0.65f * inside;
            const float straight[3] = {u, v, 0.25f + 0.5f * u * v};
            uint8_t* p = &pixels[(size_t(y) * width + x) * 4];
            // Each straight colour is below 1, so after the multiplication no colour byte exceeds
            // the alpha byte, as premultiplied colour requires.
            for (int c = 0; c < 3; ++c) p[c] = uint8_t(std::lround(straight[c] * alpha * 255.0f));
            p[3] = uint8_t(std::lround(alpha * 255.0f));
        }
    }
    return pixels;
}

std::unique_ptr<harness::Instance> Rig::Instantiate(Problems& problems,
                                                    const FFGLViewport& viewport,
                                                    bool refusalIsAProblem) {
    harness::PluginLibrary& library = Library();
    std::unique_ptr<harness::Instance> instance;
    std::string refusal;
    // A refusal is caught inside the checked call and becomes a null instance. An error from
    // Library above is not caught here and reaches the caller.
    CheckCall(problems, "instantiate", [&] {
        try {
            instance = std::make_unique<harness::Instance>(library, viewport);
        } catch (const harness::Error& e) {
            refusal = e.what();
        }
    });
    if (!instance && refusalIsAProblem) problems.Add(refusal);
    return instance;
}

// A failure answer is only returned, not added to problems, so the caller has to report it.
bool Rig::Frame(Problems& problems, harness::Instance& instance,
                const harness::HostFramebuffer& target, const Inputs& inputs,
                const HostClock& clock, const std::string& what) {
    CheckCall(problems, what + ": set time and beat", [&] {
        instance.SetTime(clock.seconds);
        instance.SetBeatInfo(clock.bpm, clock.barPhase);
    });
    // Without the clear, a plug-in that draws nothing would appear to have rendered the previous
    // frame's picture.
    target.Clear(0, 0, 0, 0);
    bool ok = false;
    const auto started = std::chrono::steady_clock::now();
    CheckCall(problems, what, [&] { ok = instance.Process(inputs.Pointers(), target.Fbo()); });
    NoteFrameSeconds(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    return ok;
}

std::optional<Picture> Rig::CheckedFrame(Problems& problems, harness::Instance& instance,
                                         const Scene& scene, const HostClock& clock,
                                         const std::string& what) {
    if (!Frame(problems, instance, scene.target, scene.inputs, clock, what)) {
        problems.Add(what + " answered failure");
        return std::nullopt;
    }
    Picture picture = Read(scene.target);
    CheckPremultiplied(problems, what, picture);
    return picture;
}

// Stops at the first failed frame. A count of 0 gives an empty result without adding a problem.
std::optional<Picture> Rig::Frames(Problems& problems, harness::Instance& instance,
                                   const Scene& scene, int count, double firstSeconds,
                                   const std::string& what) {
    std::optional<Picture> last;
    for (int i = 0; i < count; ++i) {
        last = CheckedFrame(problems, instance, scene, firstSeconds + i * kFrameSeconds,
                            count > 1 ? what + " " + std::to_string(i + 1) : what);
        if (!last) break;
    }
    return last;
}

Scene& Rig::SharedScene() {
    if (!sharedScene_) {
        // Once the description is cached, InputCount no longer touches the library, so this call
        // is what ensures a current context for the scene's GL objects.
        Library();
        sharedScene_ = std::make_unique<Scene>(*this, kFrameWidth, kFrameHeight,
                                               harness::PixelFormat::kRGBA32F);
    }
    return *sharedScene_;
}

// A refusal is not cached: the next call tries again and adds its problem again.
harness::Instance* Rig::SharedInstance(Problems& problems) {
    if (!sharedInstance_) sharedInstance_ = Instantiate(problems, SharedScene().Viewport());
    return sharedInstance_.get();
}

namespace {

// Between the frames of the second run of OutputRepeats: longer than a
// frame period many times over, so a picture that moves with the wall
// clock at any visible pace has moved.
constexpr auto kRepeatGap = std::chrono::milliseconds(200);

}  // namespace

std::optional<std::vector<Picture>> Rig::FreshRun(int frames, bool gapped) {
    Problems ignored;  // the cases that need a picture report these
    Scene scene(*this, kFrameWidth, kFrameHeight);
    auto instance = Instantiate(ignored, scene.Viewport());
    if (!instance) return std::nullopt;
    std::vector<Picture> pictures;
    for (int i = 0; i < frames; ++i) {
        // Only the wall clock differs between the runs; the host time passed below is the same.
        // Four gapped frames add 0.8 s.
        if (gapped) std::this_thread::sleep_for(kRepeatGap);
        auto picture = CheckedFrame(ignored, *instance, scene, i * kFrameSeconds, "frame");
        if (!picture) return std::nullopt;
        pictures.push_back(std::move(*picture));
    }
    return pictures;
}

namespace {

// Zero tolerance: one differing pixel in one frame makes the runs unequal.
bool Equal(const std::vector<Picture>& a, const std::vector<Picture>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (Compare(a[i], b[i], 0.0f).pixels > 0) return false;
    }
    return true;
}

}  // namespace

// One frame more than the level's count, so level 5 compares 4 frames per run and RepeatsWork
// charges 8.
int Rig::RepeatFrames() const {
    return strictness_.reduced ? 1 : 1 + strictness_.framesPerCase;
}

int Rig::BaselineWarmFrames() const {
    return strictness_.reduced ? 1 : 2;
}

int Rig::BaselineCountedFrames() const {
    return strictness_.reduced ? 1 : 3;
}

SharedWork Rig::RepeatsWork() const {
    return {"whether the output repeats", 2 * RepeatFrames()};
}

SharedWork Rig::BaselineWork() const {
    return {"the baseline", BaselineWarmFrames() + BaselineCountedFrames()};
}

bool Rig::OutputRepeats() {
    if (!outputRepeats_) {
        const int frames = RepeatFrames();
        auto first = FreshRun(frames, false);
        // A failed run counts as not repeating, and a failed first run saves the cost of the
        // second.
        auto second = first ? FreshRun(frames, true) : std::nullopt;
        outputRepeats_ = second && Equal(*first, *second);
        // Moved only after Equal has read it; OutputStillRepeats compares against it later.
        if (first) firstRun_ = std::move(*first);
    }
    return *outputRepeats_;
}

// Can turn the cached answer from true to false but never back. The length comes from firstRun_,
// so both runs match even if Reduce was called in between.
bool Rig::OutputStillRepeats() {
    if (!OutputRepeats()) return false;
    const auto again = FreshRun(static_cast<int>(firstRun_.size()), false);
    outputRepeats_ = again && Equal(*again, firstRun_);
    return *outputRepeats_;
}

const Problems& Rig::Baseline() {
    if (!baseline_) {
        // Stored before the work starts, so a refused instance is remembered as the result and not
        // tried again.
        baseline_.emplace();
        Problems& problems = *baseline_;
        Scene scene(*this, kFrameWidth, kFrameHeight, harness::PixelFormat::kRGBA32F);
        auto instance = Instantiate(problems, scene.Viewport());
        if (!instance) return problems;
        // The first frames may make what a plug-in keeps; later ones must
        // not make more.
        const int warmFrames = BaselineWarmFrames();
        Frames(problems, *instance, scene, warmFrames, 0.0, "frame at the defaults");
        const hostchecks::GLObjectCounts warm = hostchecks::Count();
        // Continues the host time where the warm-up ended: after 2 warm frames, these start at
        // 2/30 s. The instance lives through both counts, so only objects gained during these
        // frames show up.
        Frames(problems, *instance, scene, BaselineCountedFrames(), warmFrames * kFrameSeconds,
               "frame at the defaults");
        const std::vector<std::string> made = hostchecks::Differences(warm, hostchecks::Count());
        if (!made.empty()) {
            problems.Add("GL objects made by every frame at the defaults and never freed: " +
                             hostchecks::JoinLines(made),
                         Kind::kObjects);
        }
    }
    return *baseline_;
}

Picture Rig::Read(const harness::HostFramebuffer& target) {
    Picture picture;
    picture.width = target.Width();
    picture.height = target.Height();
    picture.rgba = target.ReadFloats();
    return picture;
}

// The caller's frames is added to, not reset, and a frame that fails is counted too.
std::optional<double> MeasureFrameSeconds(Rig& rig, Problems& problems, int& frames) {
    constexpr int kWarmUp = 2;
    // At least this many timed frames, and more while they take less than
    // kEnoughSeconds, up to kMostTimed: a fast plug-in gets enough frames
    // for one of them to miss the machine's other work, a slow one few.
    constexpr int kLeastTimed = 2, kMostTimed = kMostMeasuredFrames - kWarmUp;
    constexpr double kEnoughSeconds = 1.0;
    Scene scene(rig, kFrameWidth, kFrameHeight);
    auto instance = rig.Instantiate(problems, scene.Viewport());
    if (!instance) return std::nullopt;
    double fastest = 0.0, spent = 0.0;
    for (int i = 0; i < kWarmUp + kMostTimed; ++i) {
        const auto started = std::chrono::steady_clock::now();
        ++frames;
        // The timed span includes reading the picture back, which cannot finish before the frame
        // is rendered.
        if (!rig.CheckedFrame(problems, *instance, scene, i * kFrameSeconds, i < kWarmUp ? "warm-up frame" : "frame")) {
            return std::nullopt;
        }
        if (i < kWarmUp) continue;
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        // The first timed frame sets the value, since the initial 0.0 would win every min.
        fastest = i == kWarmUp ? seconds : std::min(fastest, seconds);
        spent += seconds;
        // At 0.6 s a frame this stops after 2 timed frames, 4 in all; at 0.01 s the loop runs to
        // its limit of 5 timed, 7 in all.
        if (i + 1 - kWarmUp >= kLeastTimed && spent >= kEnoughSeconds) break;
    }
    return fastest;
}

}  // namespace validate
