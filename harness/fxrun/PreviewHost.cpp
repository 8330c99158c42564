/*
 * Drives one plug-in live: LoadPreviewSetup builds the input, plan, host frame and instance, and
 * PreviewHost owns them from then on. Each turn of Loop takes the channel's requests, looks for a
 * new build, and renders a frame if one is due; RenderOne sends it back through the channel.
 * Reloads, steps and screenshots are only noted when asked for and carried out at fixed points of
 * a turn. Run makes the GL context current before the loop and afterwards takes everything down in
 * a set order. Parameter values pass to a new instance by name.
 */
#include "harness/fxrun/PreviewHost.h"

#include <GL/glew.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>

#include "harness/Error.h"
#include "harness/GLState.h"
#include "harness/checks/GLObjectCounts.h"
#include "harness/fxrun/Command.h"
#include "harness/fxrun/Interrupt.h"
#include "harness/fxrun/ParameterSettings.h"
#include "harness/media/MediaError.h"
#include "harness/media/PendingFiles.h"
#include "harness/os/HostOS.h"

namespace fxrun {

namespace fs = std::filesystem;

namespace {

// Seconds on a steady clock: setting the system time cannot disturb the pacing. Only differences
// between two readings mean anything.
double Now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// One sum over all kinds, so a texture more and a buffer fewer cancel out.
int Total(const hostchecks::GLObjectCounts& c) {
    return c.textures + c.framebuffers + c.programs + c.shaders + c.buffers + c.vertexArrays +
           c.renderbuffers + c.queries;
}

// Software rasterisers answer timer queries with numbers far too small.
bool TimerQueriesHonest(const std::string& renderer) {
    // The renderer string holds more than the driver's name, so the name is looked for anywhere in
    // it.
    for (const char* software : {"llvmpipe", "softpipe", "lavapipe", "swrast"}) {
        if (renderer.find(software) != std::string::npos) return false;
    }
    return true;
}

// An option without elements has no labels to match, so CarryOver treats it as a plain number.
bool IsOption(const harness::ParameterDescription& p) {
    return p.type == ffgl::kTypeOption && !p.elements.empty();
}

}  // namespace

// --- PluginCopies -------------------------------------------------------------

PluginCopies::PluginCopies(std::string watched) : watched_(std::move(watched)) {
    folder_ = hostos::MakeTemporaryFolder("fxrun-preview-");
    if (folder_.empty()) {
        throw CommandError(kExitFailure,
                           "cannot make a folder for the plug-in's copies among the temporary files");
    }
}

// The error code overload keeps a failed removal from throwing out of the destructor; the folder
// is then left behind.
PluginCopies::~PluginCopies() {
    std::error_code ec;
    fs::remove_all(folder_, ec);
}

std::string PluginCopies::Take() {
    // The counter gives each copy a path not used before: Glow.so becomes 1-Glow.so, then
    // 2-Glow.so. It goes up even when the copy fails, so a partly written file is not reused.
    const std::string copy = folder_ + "/" + std::to_string(++taken_) + "-" +
                             fs::path(watched_).filename().string();
    std::error_code ec;
    if (!fs::is_regular_file(watched_, ec)) return watched_;
    if (!fs::copy_file(watched_, copy, fs::copy_options::overwrite_existing, ec)) return watched_;
    return copy;
}

std::string PluginCopies::Rename(const std::string& message, const std::string& copy) const {
    std::string renamed = message;
    // Take() returned the watched path itself, so the message names the right file already.
    if (copy == watched_) return renamed;
    // The search resumes behind the inserted path, so a watched path that happens to contain the
    // copy's path cannot make this loop endless.
    for (size_t at = renamed.find(copy); at != std::string::npos;
         at = renamed.find(copy, at + watched_.size())) {
        renamed.replace(at, copy.size(), watched_);
    }
    return renamed;
}

// --- LoadPreviewSetup ----------------------------------------------------------

PreviewSetup LoadPreviewSetup(const RenderOptions& options) {
    PreviewSetup setup;
    setup.options = options;
    setup.clip = OpenInput(options);
    setup.camera = IsCamera(options.input);
    if (setup.camera) setup.clip.label = "camera " + options.input;
    setup.plan = PreviewPlan(options, setup.clip);
    if (!options.output.empty()) {
        setup.recording = std::make_unique<RenderOutputs>(options, setup.plan);
    }
    // Set before the plug-in is loaded, so it is in the environment when the plug-in's code first
    // runs.
    hostos::SetEnv("FX_DEMO_CLOCK", "1");
    setup.copies = std::make_unique<PluginCopies>(
        options.plugin.empty() ? DefaultPluginPath() : options.plugin);
    const std::string copy = setup.copies->Take();
    // From here on an error may name the private copy. It is thrown again with the same exit code
    // and the watched file's name instead.
    try {
        setup.session = std::make_unique<PluginSession>(copy, GLNeed::kRequired);
        setup.description = setup.session->Library().Describe();
        const std::vector<ParameterSetting> settings =
            ResolveSettings(setup.description, options.settings);
        CheckSizeFits(setup.plan);
        setup.host = std::make_unique<HostFrame>(setup.plan.width, setup.plan.height);
        setup.instance = MakeInstance(setup.session->Library(), setup.host->Target(), settings);
    } catch (const CommandError& e) {
        throw CommandError(e.Code(), setup.copies->Rename(e.what(), copy));
    }
    if (!setup.description.supportsSetTime && !options.quiet) {
        std::fprintf(stderr,
                     "fxrun preview: warning: the plug-in does not take host time, so its "
                     "animation runs on its own clock\n");
    }
    // Opened last: a plug-in that fails to load or make an instance throws before this point.
    if (setup.recording) setup.recording->Open();
    return setup;
}

bool IsCamera(const std::string& path) {
    // Searching backwards from position 0 tests the start only: /dev/video0 is a camera,
    // clips/dev/video0 is not.
    return path.rfind("/dev/video", 0) == 0;
}

RenderPlan PreviewPlan(const RenderOptions& options, const InputClip& clip) {
    RenderPlan plan = MakePlan(options, clip);
    // Live: until Esc, the clip over and over. --frames N: N frames, then quit.
    plan.frames = options.frames.value_or(-1);
    plan.limited = options.frames.has_value();
    return plan;
}

// --- PreviewHost ----------------------------------------------------------------

PreviewHost::PreviewHost(PreviewSetup setup, PreviewChannel& channel,
                         std::vector<PreviewParameter> restore)
    : setup_(std::move(setup)), channel_(channel), watch_(std::make_unique<PluginFileWatch>(setup_.copies->Watched())),
      restore_(std::move(restore)) {
    // Of the status only the tempo comes from the options; speed starts at 1 and the preview
    // starts unpaused. watch_ reads setup_ rather than the moved-from argument, which needs setup_
    // to stay declared before watch_.
    status_.bpm = setup_.options.bpm;
}

PreviewHost::~PreviewHost() = default;

void PreviewHost::Say(const std::string& line) {
    // Each line goes to the terminal and to the window's log pane.
    std::fprintf(stderr, "fxrun preview: %s\n", line.c_str());
    channel_.Log(line);
}

void PreviewHost::Run() {
    int code = kExitOk;
    std::string message;
    try {
        setup_.session->Context()->MakeCurrent();
        Loop();
    } catch (const CommandError& e) {
        code = e.Code();
        message = e.what();
    } catch (const std::exception& e) {
        code = kExitFailure;
        message = e.what();
    }
    try {
        // The instance and the query go first, while the context is current and the plug-in's
        // library is still loaded.
        setup_.instance.reset();
        if (timerQuery_) glDeleteQueries(1, &timerQuery_);
        // The recording is committed only after a run without an error; otherwise it is dropped
        // uncommitted below.
        if (setup_.recording && code == kExitOk) setup_.recording->Commit();
    } catch (const CommandError& e) {
        code = e.Code();
        message = e.what();
    }
    setup_.recording.reset();
    setup_.host.reset();
    setup_.session.reset();
    // The plug-in's copies go once it is unloaded: the process ends without
    // running destructors.
    setup_.copies.reset();
    // Reported last, so the recording is settled and the copies are gone by the time the window
    // learns of the end. A failed commit replaces the code and message.
    channel_.Finish(code, message);
}

// Values are read back from the instance, so they are what it really holds, not what was asked
// for. Where it gives none, the description's default stands in.
std::vector<PreviewParameter> PreviewHost::CurrentParameters() const {
    std::vector<PreviewParameter> parameters;
    for (const harness::ParameterDescription& d : setup_.description.parameters) {
        PreviewParameter p;
        p.description = d;
        if (harness::IsStringParameterType(d.type)) {
            p.text = setup_.instance->GetParameterText(d.index).value_or(d.defaultText);
        } else {
            p.value = setup_.instance->GetParameter(d.index).value_or(d.defaultValue);
        }
        parameters.push_back(std::move(p));
    }
    return parameters;
}

void PreviewHost::PublishParameters() {
    // The first table is generation 1, so a request left at the default generation 0 matches no
    // table.
    ++generation_;
    channel_.PublishParameters(setup_.description.name, CurrentParameters());
}

void PreviewHost::Loop() {
    inputCount_ = harness::InputsPerFrame(setup_.description);
    RenderPlan sourcePlan = setup_.plan;
    // RenderOne counts the frames of --frames itself, so the source is started without a limit.
    sourcePlan.limited = false;
    source_ = StartSource(setup_.clip, sourcePlan);
    gpuTimerHonest_ = TimerQueriesHonest(setup_.session->Context()->RendererString());
    if (gpuTimerHonest_) {
        glGenQueries(1, &timerQuery_);
    } else {
        status_.gpuNote = "no GPU time: this renderer's timer queries are not reliable";
    }
    // Done before the table is published, so the panel's first table shows the restored values
    // already. On a plain start restore_ is empty and nothing changes.
    CarryOver(restore_);
    restore_.clear();
    PublishParameters();

    const bool scripted = setup_.plan.frames > 0;
    // A camera delivers frames at its own pace; files are paced here.
    const bool paced = !scripted && !setup_.camera;
    const double fps = setup_.plan.fps.Value();
    originSeconds_ = rateWindowStart_ = Now();
    auto due = [&] {
        // At 25 fps and speed 2, with origin frame 100, frame 110 is due 10 / 50 = 0.2 s after the
        // origin.
        return originSeconds_ + double(rendered_ - originFrame_) / (fps * status_.speed);
    };
    while (!quit_) {
        channel_.Beat();
        const bool wantFrame = !paused_ || steps_ > 0;
        // Waits are capped at 0.1 s, so beats, interrupts and the file watch go on while paused or
        // between slow frames. A pending step does not wait at all.
        double wait = wantFrame ? 0.0 : 0.1;
        if (wantFrame && paced && steps_ == 0) wait = std::clamp(due() - Now(), 0.0, 0.1);
        for (const PreviewRequest& request : channel_.TakeRequests(wait)) Apply(request);
        if (InterruptGuard::Interrupted()) quit_ = true;
        if (quit_) break;
        CheckWatchedFile();
        if (reloadNow_) {
            // A window request and a file change in the same turn lead to one reload. The flag is
            // cleared whether or not the reload works, so a broken build is not retried every
            // turn.
            reloadNow_ = false;
            Reload();
        }
        if (paused_ && steps_ == 0) {
            // While paused no next frame is coming, so the newest one is written. Before the first
            // frame there is nothing to write, and the requests stay queued.
            if (!lastPixels_.empty()) {
                for (const Screenshot& shot : screenshots_) WriteScreenshot(shot.path, shot.mayReplace);
                screenshots_.clear();
            }
            // No frame carries the status during a pause, so it is sent alone; changes of tempo,
            // speed or refusals still reach the window.
            channel_.PublishStatus(status_);
            continue;
        }
        if (paced && steps_ == 0) {
            const double late = Now() - due();
            // The wait may have ended early, through a request or the 0.1 s cap. At 25 fps and
            // speed 0.05 frames are 0.8 s apart, so several turns pass for each.
            if (late < 0) continue;
            // A plug-in slower than the clip's rate is not made to catch up
            // in a burst when it speeds up again.
            if (late > 0.25) {
                // The schedule starts again from this frame. Smaller delays are made up: 0.2 s
                // late at 25 fps means about five frames without a wait.
                originSeconds_ = Now();
                originFrame_ = rendered_;
            }
        }
        RenderOne();
    }
}

void PreviewHost::Apply(const PreviewRequest& r) {
    using Kind = PreviewRequest::Kind;
    harness::Instance& instance = *setup_.instance;
    const auto& parameters = setup_.description.parameters;
    // The index serves both as a place in this table and as the instance's parameter index, so the
    // two must agree. An old generation is dropped because the same index may now be another
    // parameter.
    const bool current = r.generation == generation_ && r.index < parameters.size();
    auto setDefault = [&](const harness::ParameterDescription& p) {
        const bool ok = harness::IsStringParameterType(p.type)
                            ? instance.SetParameterText(p.index, p.defaultText)
                            : instance.SetParameter(p.index, p.defaultValue);
        if (!ok) ++status_.refusals;
    };
    switch (r.kind) {
    case Kind::kSetValue:
        if (!current) break;
        if (!instance.SetParameter(r.index, r.value)) ++status_.refusals;
        if (parameters[r.index].type == ffgl::kTypeEvent && r.value != 0.0f) {
            // RenderOne sets it back to 0 after the next frame. During a pause the event therefore
            // stays raised until a step.
            eventsToClear_.push_back(r.index);
        }
        break;
    case Kind::kSetText:
        if (current && !instance.SetParameterText(r.index, r.text)) ++status_.refusals;
        break;
    case Kind::kReset:
        if (current) setDefault(parameters[r.index]);
        break;
    case Kind::kResetAll:
        // Needs no generation check: it names no parameter and resets whatever table is current.
        for (const auto& p : parameters) setDefault(p);
        break;
    case Kind::kPause:
        paused_ = r.flag;
        status_.paused = paused_;
        // Pacing restarts here, so the time spent paused does not count as lateness.
        originSeconds_ = Now();
        originFrame_ = rendered_;
        break;
    case Kind::kStep: ++steps_; break;
    case Kind::kSpeed:
        // The lower bound also keeps due() from dividing by zero.
        status_.speed = std::clamp(r.value, 0.05f, 8.0f);
        // due() applies the speed to all frames since the origin. Without a new origin, going from
        // 1 to 2 after 300 frames at 30 fps would move the due time from 10 s to 5 s, and the
        // preview would be 5 s late at once.
        originSeconds_ = Now();
        originFrame_ = rendered_;
        break;
    case Kind::kTempo: status_.bpm = std::clamp(r.value, 1.0f, 1000.0f); break;
    // Only noted here, so the rest of the batch still reaches the old instance and its values are
    // then carried over.
    case Kind::kReload: reloadNow_ = true; break;
    case Kind::kScreenshot: screenshots_.push_back({r.text, r.flag}); break;
    case Kind::kEnd: break;  // the window's to do
    case Kind::kQuit: quit_ = true; break;
    }
}

void PreviewHost::RenderOne() {
    const RenderPlan& plan = setup_.plan;
    if (!source_->Next(input_)) {
        // The end of a clip: it starts again, while host time goes on.
        RenderPlan sourcePlan = plan;
        sourcePlan.limited = false;
        source_ = StartSource(setup_.clip, sourcePlan);
        // A freshly started source without a single frame would be restarted for ever, so this is
        // an error.
        if (!source_->Next(input_)) {
            throw CommandError(kExitBadInput, "no frames to show in " + setup_.clip.label);
        }
    }
    // Host time follows the frame number, not the wall clock: speed changes how fast frames come,
    // not the time step between them.
    const double seconds = FrameSeconds(plan, rendered_);
    const double started = Now();
    // There is one query object, so frames go untimed until its last result is in. The GPU time
    // shown can thus belong to an earlier frame.
    const bool timed = gpuTimerHonest_ && !timerPending_;
    // A timestamp, not an elapsed-time query: a plug-in that times its own
    // passes must not find a query of ours running.
    GLuint64 gpuStart = 0;
    if (timed) glGetInteger64v(GL_TIMESTAMP, reinterpret_cast<GLint64*>(&gpuStart));
    const bool ok = setup_.host->Render(*setup_.instance, inputCount_, input_, seconds, status_.bpm);
    if (timed) {
        // Placed ahead of the readback, so the GPU time covers rendering only, while the wall time
        // below includes the readback.
        glQueryCounter(timerQuery_, GL_TIMESTAMP);
        timerPending_ = true;
        timerStart_ = gpuStart;
    }
    std::vector<uint8_t> pixels = setup_.host->Target().ReadRGBA8();
    status_.cpuMilliseconds = (Now() - started) * 1000.0;
    // GL can hold several error flags, so they are read until none is left; a leftover would be
    // counted against the next frame.
    for (GLenum error = glGetError(); error != GL_NO_ERROR; error = glGetError()) {
        ++status_.glErrors;
        status_.lastGlError = harness::GLErrorName(error);
    }
    if (timerPending_) {
        GLint available = 0;
        glGetQueryObjectiv(timerQuery_, GL_QUERY_RESULT_AVAILABLE, &available);
        // Asking for a result that is not there yet would block. The query stays pending instead,
        // with its start time kept, and is looked at again after the next frame.
        if (available) {
            GLuint64 end = 0;
            glGetQueryObjectui64v(timerQuery_, GL_QUERY_RESULT, &end);
            // Timestamps are in nanoseconds: a difference of 4,200,000 gives 4.2 ms.
            status_.gpuMilliseconds = double(end - timerStart_) / 1e6;
            timerPending_ = false;
        }
    }
    for (uint32_t index : eventsToClear_) setup_.instance->SetParameter(index, 0.0f);
    eventsToClear_.clear();
    const bool scripted = plan.frames > 0;
    if (!ok) {
        ++status_.refusals;
        // With --frames a refused frame ends the run; live, it is counted and the preview goes on.
        if (scripted) {
            throw CommandError(kExitPluginRefused, "the plug-in failed to render frame " +
                                                       std::to_string(rendered_) + " (code 17)");
        }
    }
    const uint32_t width = setup_.host->Target().Width(), height = setup_.host->Target().Height();
    if (setup_.recording) {
        // The recording gets a flipped copy, since `pixels` must stay bottom-up for the
        // screenshots and the channel.
        media::Image frame(width, height);
        frame.pixels = pixels;
        media::FlipRows(frame);
        setup_.recording->Add(rendered_, seconds, frame);
    }
    // Set before the screenshots, which are made from lastPixels_, and copied, since PublishFrame
    // takes `pixels` by non-const reference.
    lastPixels_ = pixels;
    for (const Screenshot& shot : screenshots_) WriteScreenshot(shot.path, shot.mayReplace);
    screenshots_.clear();
    if (objectsBeforeReload_) {
        // The first count had the old instance alive, this one has the new instance after a frame.
        // A total that climbs from reload to reload points to objects left behind.
        const int after = Total(hostchecks::Count());
        Say("reloaded " + setup_.copies->Watched() + "; GL objects " +
            std::to_string(*objectsBeforeReload_) + " before, " + std::to_string(after) +
            " after its first frame");
        objectsBeforeReload_.reset();
    }
    // The status gets this frame's number, and rendered_ becomes the count: after the first frame
    // they are 0 and 1.
    status_.frame = rendered_++;
    if (steps_ > 0) --steps_;
    ++rateWindowFrames_;
    if (const double now = Now(); now - rateWindowStart_ >= 1.0) {
        // Divided by the window's real length, which is seldom exactly 1 s: 31 frames in 1.03 s
        // give about 30.1.
        status_.framesPerSecond = double(rateWindowFrames_) / (now - rateWindowStart_);
        rateWindowStart_ = now;
        rateWindowFrames_ = 0;
    }
    channel_.PublishFrame(pixels, width, height, status_);
    // With --frames 10 this holds after frame 9, when rendered_ is 10. The last frame has been
    // published by then.
    if (scripted && rendered_ >= plan.frames) {
        if (!setup_.options.screenshot.empty()) {
            WriteScreenshot(setup_.options.screenshot, setup_.options.overwrite);
        }
        quit_ = true;
    }
}

void PreviewHost::WriteScreenshot(const std::string& path, bool mayReplace) {
    const harness::HostFramebuffer& target = setup_.host->Target();
    media::Image image(target.Width(), target.Height());
    // Fits the image because the host frame, and so its size, stays the same across reloads.
    // Callers make sure that a frame has been rendered.
    image.pixels = lastPixels_;
    media::FlipRows(image);
    // As render writes a PNG: straight alpha, top row first.
    media::Unpremultiply(image);
    try {
        media::PendingFiles files(mayReplace);
        if (!mayReplace && media::PathExists(path)) {
            throw media::Error(path + " exists already (--overwrite replaces it)");
        }
        media::SavePng(image, files.Add(path));
        files.Commit();
    } catch (const media::Error& e) {
        // With --frames a missing screenshot fails the whole run; live, it is only a log line.
        if (setup_.plan.frames > 0) throw CommandError(kExitFailure, e.what());
        Say(std::string("no screenshot: ") + e.what());
        return;
    }
    Say("screenshot " + path);
}

void PreviewHost::CheckWatchedFile() {
    if (watch_->Changed()) reloadNow_ = true;
}

void PreviewHost::Reload() {
    // What the running instance holds now.
    const std::vector<PreviewParameter> values = CurrentParameters();
    const int before = Total(hostchecks::Count());
    const std::string copy = setup_.copies->Take();
    std::unique_ptr<harness::PluginLibrary> library;
    harness::PluginDescription description;
    std::unique_ptr<harness::Instance> instance;
    // The new build is loaded and its instance made beside the running one, so a failure at any
    // step leaves the old one untouched.
    try {
        library = PluginSession::Load(copy);
        description = library->Describe();
        // No --set values here: the running instance's values, which CarryOver applies below,
        // already reflect them and any later change.
        instance = MakeInstance(*library, setup_.host->Target(), {});
    } catch (const std::exception& e) {
        // The instance goes before the library that holds its code.
        instance.reset();
        library.reset();
        const std::string message = setup_.copies->Rename(e.what(), copy);
        channel_.SetReloadFailure(message);
        Say("reload failed: " + message + "; the previous build keeps running");
        return;
    }
    // The old instance is destroyed while its library is still the session's; only then does the
    // new library take over.
    setup_.instance.reset();
    setup_.session->Adopt(std::move(library));
    setup_.instance = std::move(instance);
    // CarryOver matches against the new table, so the description must be replaced first.
    setup_.description = std::move(description);
    CarryOver(values);
    inputCount_ = harness::InputsPerFrame(setup_.description);
    channel_.SetReloadFailure("");
    PublishParameters();
    // Asks RenderOne to report the object counts after the new build's first frame.
    objectsBeforeReload_ = before;
    // A paused preview shows the new build too.
    if (paused_) ++steps_;
}

void PreviewHost::CarryOver(const std::vector<PreviewParameter>& carried) {
    std::map<std::string, const PreviewParameter*> values;
    // If two old parameters share a name, emplace keeps the first. The pointers refer into
    // `carried`, which outlives the map.
    for (const PreviewParameter& p : carried) values.emplace(p.description.name, &p);
    for (const harness::ParameterDescription& p : setup_.description.parameters) {
        const auto old = values.find(p.name);
        // A parameter new in this build keeps the value its instance started with.
        if (old == values.end()) continue;
        const harness::ParameterDescription& was = old->second->description;
        bool ok = true;
        if (harness::IsStringParameterType(p.type) || harness::IsStringParameterType(was.type)) {
            // Text has no meaning as a number or the other way round, so a changed type keeps the
            // new default.
            if (p.type != was.type) continue;
            ok = setup_.instance->SetParameterText(p.index, old->second->text);
        } else if (IsOption(p) || IsOption(was)) {
            // Options carry over by label: the same label may sit at
            // another place in the new list.
            if (!IsOption(p) || !IsOption(was)) continue;
            // If the old value 2 was labelled Add and the new list has Add at 3, the parameter is
            // set to 3. A value or label that is not found leaves the new instance's own value.
            const auto label = std::find_if(was.elements.begin(), was.elements.end(),
                                            [&](const harness::OptionElement& e) {
                                                return e.value == old->second->value;
                                            });
            if (label == was.elements.end()) continue;
            const auto same = std::find_if(p.elements.begin(), p.elements.end(),
                                           [&](const harness::OptionElement& e) {
                                               return e.name == label->name;
                                           });
            if (same == p.elements.end()) continue;
            ok = setup_.instance->SetParameter(p.index, same->value);
        } else {
            float value = old->second->value;
            // A range may have shrunk in the new build: an old value of 5 becomes 1 in a range of
            // 0 to 1.
            if (p.range) value = std::clamp(value, p.range->min, p.range->max);
            ok = setup_.instance->SetParameter(p.index, value);
        }
        if (!ok) ++status_.refusals;
    }
}

}  // namespace fxrun
