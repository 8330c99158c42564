/*
 * Makes what a case needs step by step, each stage calling the one before it: a current context,
 * the loaded library, its initialisation and its description. Instances come from Instantiate, and
 * Frame drives them; CheckedFrame, Frames and MeasureFrameSeconds build on Frame. Problems found
 * on the way go into the caller's Problems instead of stopping the run, while a failed
 * initialisation throws. The log sink feeds a message count and a short queue shared by the whole
 * process, from which Instantiate takes the plug-in's reasons for a refusal.
 */
#include "harness/validate/Rig.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <deque>
#include <mutex>
#include <set>
#include <sstream>

#include "harness/Error.h"

namespace validate {

namespace {

// Counts all messages, including those already dropped from the queue. It changes only under
// logMutex, together with the queue; being atomic, it can be read alone without the lock.
std::atomic<size_t> logMessages{0};
// The latest lines the plug-in logged, numbered from 0, so a refusal can
// quote what the plug-in said about it.
std::mutex logMutex;
std::deque<std::string> latestLines;
constexpr size_t kLinesKept = 32;
constexpr const char* kLogPrefix = "plug-in log: ";

// Words of a plug-in's log that tell its shaders failed.
bool AboutShaders(const std::string& text) {
    std::string lower;
    // The cast matters for non-ASCII text: std::tolower is undefined for a negative char.
    for (char c : text) lower += char(std::tolower(static_cast<unsigned char>(c)));
    // Plain substrings, so "compil" finds "compile" and "compilation" alike.
    for (const char* word : {"shader", "compil", "glsl", "link"}) {
        if (lower.find(word) != std::string::npos) return true;
    }
    return false;
}

}  // namespace

Rig::Rig(std::string pluginPath, int level)
    : pluginPath_(std::move(pluginPath)), strictness_(StrictnessFor(level)) {
    // The sink captures nothing and touches only globals, so it does not depend on this rig
    // staying alive.
    harness::PluginLibrary::SetLogSink([](const std::string& message) {
        {
            std::lock_guard<std::mutex> lock(logMutex);
            latestLines.push_back(message);
            if (latestLines.size() > kLinesKept) latestLines.pop_front();
            ++logMessages;
        }
        // Printed after the lock is released, so a slow stderr does not hold up readers of the
        // queue. Instantiate rebuilds this exact prefix to recognise these copies, so both must
        // use kLogPrefix.
        std::fprintf(stderr, "%s%s\n", kLogPrefix, message.c_str());
    });
}

Rig::~Rig() {
    // The driver stays loaded to the end of the process: a child exits
    // right after its cases, and unloading Mesa first only costs time.
    if (context_) Context();
    // The instance goes before the library whose code it runs, and the context goes last because
    // the others need it.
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

harness::GLContext& Rig::Context() {
    if (!context_) context_ = harness::GLContext::Create();
    if (!context_->IsCurrent()) context_->MakeCurrent();
    return *context_;
}

harness::PluginLibrary& Rig::Loaded() {
    if (!library_) {
        library_ = std::make_unique<harness::PluginLibrary>(pluginPath_);
        library_->InstallLogCallback();
    }
    return *library_;
}

harness::PluginLibrary& Rig::Library() {
    // Whichever context a case made current stays current.
    if (!harness::GLContext::Current()) Context();
    harness::PluginLibrary& library = Loaded();
    // Initialises once per loaded copy. After Unload the next call loads and initialises a new
    // one.
    if (!library.IsInitialised() && !library.Initialise()) {
        throw harness::Error("the plug-in failed to initialise (code 34)");
    }
    return library;
}

void Rig::Unload() {
    library_.reset();
}

const harness::PluginDescription& Rig::Description() {
    // Kept even after Unload, so a later call returns the description without loading the plug-in
    // again or making a context current.
    if (!description_) description_ = Library().Describe();
    return *description_;
}

size_t Rig::InputCount() {
    return harness::InputsPerFrame(Description());
}

size_t Rig::LogMessages() {
    return logMessages;
}

std::vector<std::string> Rig::LoggedSince(size_t mark) {
    std::lock_guard<std::mutex> lock(logMutex);
    const size_t total = logMessages;
    const size_t first = total - latestLines.size();
    std::vector<std::string> lines;
    for (size_t i = std::max(mark, first); i < total; ++i) lines.push_back(latestLines[i - first]);
    return lines;
}

std::unique_ptr<harness::Instance> Rig::Instantiate(Problems& problems,
                                                    const FFGLViewport& viewport,
                                                    bool refusalIsAProblem) {
    // Fetched before the mark is taken, so messages from loading and initialising are not quoted
    // as reasons for a refusal.
    harness::PluginLibrary& library = Library();
    std::unique_ptr<harness::Instance> instance;
    std::string refusal;
    const size_t mark = LogMessages();
    PrintedOutput printed;
    CheckCall(problems, "instantiate", [&] {
        // Caught inside the checked call, so a refusal does not unwind through CheckCall.
        // Exceptions of other types are not caught here.
        try {
            instance = std::make_unique<harness::Instance>(library, viewport);
        } catch (const harness::Error& e) {
            refusal = e.what();
        }
    });
    const std::string output = printed.Take();
    if (!instance && refusalIsAProblem) {
        // What the plug-in logged or printed while it refused is its own
        // reason, and what to do follows from it.
        std::string said;
        std::set<std::string> loggedLines;
        for (const std::string& message : LoggedSince(mark)) {
            said += (said.empty() ? "" : " / ") + message;
            // Split the way the sink printed it: a message "a\nb" appears as "plug-in log: a" and
            // then "b", so only its first line carries the prefix.
            std::istringstream lines(kLogPrefix + message);
            for (std::string line; std::getline(lines, line);) loggedLines.insert(line);
        }
        std::istringstream lines(output);
        for (std::string line; std::getline(lines, line);) {
            // The log sink's own copies of the messages above are no news.
            if (line.empty() || loggedLines.count(line)) continue;
            said += (said.empty() ? "" : " / ") + line;
        }
        if (said.empty()) {
            problems.Add(refusal);
            problems.Advise("make an instance whenever a context is current and the viewport is valid, "
                            "and say through the host's log callback why when you cannot");
        } else {
            problems.Add(refusal + "; the plug-in said: " + said);
            problems.Advise(AboutShaders(said)
                                ? "make your shaders compile and link in a core-profile context "
                                  "(what the plug-in said above names the error)"
                                : "fix what the plug-in said above keeps it from making an instance");
        }
    }
    return instance;
}

bool Rig::Frame(Problems& problems, harness::Instance& instance,
                const harness::HostFramebuffer& target, const Inputs& inputs,
                const HostClock& clock, const std::string& what) {
    // Checked apart from the render call, so a problem here is reported under its own name.
    CheckCall(problems, what + ": set time and beat", [&] {
        instance.SetTime(clock.seconds);
        instance.SetBeatInfo(clock.bpm, clock.barPhase);
    });
    target.Clear(0, 0, 0, 0);
    bool ok = false;
    const auto started = std::chrono::steady_clock::now();
    CheckCall(problems, what, [&] { ok = instance.Process(inputs.Pointers(), target.Fbo()); });
    // Covers the process call and its checks but not the clear or any read-back, and is noted for
    // failed frames too.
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

std::optional<Picture> Rig::Frames(Problems& problems, harness::Instance& instance,
                                   const Scene& scene, int count, double firstSeconds,
                                   const std::string& what) {
    std::optional<Picture> last;
    for (int i = 0; i < count; ++i) {
        // Times are computed from the index, so rounding does not add up: from 0, the third frame
        // is at 2/30 s. Names count from 1, and a single frame keeps its plain name.
        last = CheckedFrame(problems, instance, scene, firstSeconds + i * kFrameSeconds,
                            count > 1 ? what + " " + std::to_string(i + 1) : what);
        // The failed frame has left `last` empty, so the caller does not get an earlier picture.
        if (!last) break;
    }
    return last;
}

Scene& Rig::SharedScene() {
    if (!sharedScene_) {
        // The Scene constructor asks only for the input count, which may come from the kept
        // description; this call makes sure a context is current before GL objects are made.
        Library();
        sharedScene_ = std::make_unique<Scene>(*this, kFrameWidth, kFrameHeight,
                                               harness::PixelFormat::kRGBA32F);
    }
    return *sharedScene_;
}

harness::Instance* Rig::SharedInstance(Problems& problems) {
    // A refusal is not remembered: the next call tries again and reports the problem again.
    if (!sharedInstance_) sharedInstance_ = Instantiate(problems, SharedScene().Viewport());
    return sharedInstance_.get();
}

Picture Rig::Read(const harness::HostFramebuffer& target) {
    Picture picture;
    picture.width = target.Width();
    picture.height = target.Height();
    picture.rgba = target.ReadFloats();
    return picture;
}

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
        // Counted before rendering, so a frame that fails is included.
        ++frames;
        if (!rig.CheckedFrame(problems, *instance, scene, i * kFrameSeconds, i < kWarmUp ? "warm-up frame" : "frame")) {
            return std::nullopt;
        }
        if (i < kWarmUp) continue;
        // Includes the read-back and the colour check, so the figure is more than the process call
        // alone.
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        // The first timed frame sets the value; a minimum against the initial 0.0 would stay 0.
        fastest = i == kWarmUp ? seconds : std::min(fastest, seconds);
        spent += seconds;
        // At 0.6 s a frame, two timed frames reach 1.2 s and the loop stops after four in all; at
        // 0.01 s it runs all seven.
        if (i + 1 - kWarmUp >= kLeastTimed && spent >= kEnoughSeconds) break;
    }
    return fastest;
}

}  // namespace validate
