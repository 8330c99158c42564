/*
 * Keeps a plug-in running in a process of its own, passes requests and results between it and the
 * window's channel, and starts it again after it crashed or was ended. Start() launches the
 * process and waits for "ready"; Run() then takes requests through Handle(), drains the pipe
 * through Receive(), and calls Gone() when the process has ended or CheckResponding() while it
 * runs. state_ decides which of these apply. The panel's values and settings are also tracked
 * here, since a new process has to be given them in its "hello".
 */
#include "harness/fxrun/PreviewSupervisor.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "ffgl/FFGLABI.h"
#include "harness/fxrun/Command.h"
#include "harness/fxrun/Interrupt.h"

namespace fxrun {

namespace {

using Clock = std::chrono::steady_clock;

// A process that makes no progress this long is "not responding"; one
// whose frames have taken longer gets twice its longest frame.
constexpr double kNotRespondingSeconds = 2.0;
// The upper limit on the doubled pause: after a frame of 20 s the wait is 30 s, not 40.
constexpr double kNotRespondingMost = 30.0;
// How long a quitting process may go on without progress (committing a
// recording, say) before it is ended.
constexpr double kQuitSeconds = 5.0;
// Paces Run()'s loop while a process is there: requests are looked at again once the pipe has been
// quiet this long.
constexpr double kReceiveSeconds = 0.005;

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// The call as an author reads it, with its code as the validator names it.
std::string CallName(uint32_t code) {
    // Stays null for a code not listed, and then the number alone is the name, as in "code 99".
    const char* what = nullptr;
    switch (code) {
    case ffgl::kProcessOpenGL: what = "a frame"; break;
    case ffgl::kInstantiateGL: what = "making an instance"; break;
    case ffgl::kDeinstantiateGL: what = "removing the instance"; break;
    case ffgl::kInitialiseV2: what = "initialisation"; break;
    case ffgl::kDeinitialise: what = "de-initialisation"; break;
    case ffgl::kSetParameter: what = "setting a parameter"; break;
    case ffgl::kSetTime: what = "setting the time"; break;
    case ffgl::kSetBeatInfo: what = "setting the beat"; break;
    default: break;
    }
    const std::string number = "code " + std::to_string(code);
    return what ? std::string(what) + " (" + number + ")" : number;
}

}  // namespace

// frames_ lies over memory_ and watch_ reads pluginPath_, so each must be declared after what it
// uses. The constructor returns once the plug-in is ready; a failed first start throws with its
// exit code, whereas Restart() keeps the window open.
PreviewSupervisor::PreviewSupervisor(std::vector<std::string> arguments, std::string pluginPath,
                                     const RenderPlan& plan, PreviewChannel& channel)
    : arguments_(std::move(arguments)),
      pluginPath_(std::move(pluginPath)),
      plan_(plan),
      channel_(channel),
      memory_(SharedFrames::Bytes(plan.width, plan.height)),
      frames_(memory_.Data(), plan.width, plan.height, true),
      watch_(pluginPath_) {
    if (std::optional<Failure> failure = Start(false)) {
        throw CommandError(static_cast<ExitCode>(failure->code), failure->message);
    }
}

PreviewSupervisor::~PreviewSupervisor() = default;

void PreviewSupervisor::Say(const std::string& line) {
    std::fprintf(stderr, "fxrun preview: %s\n", line.c_str());
    channel_.Log(line);
}

std::optional<PreviewSupervisor::Failure> PreviewSupervisor::Start(bool restart) {
    // The pipe goes first, because its two functions hold a reference to the process. Only then is
    // the shared memory laid out anew, which also clears the old crash signal.
    pipe_.reset();
    process_.reset();
    frames_.Initialise(plan_.width, plan_.height);
    std::vector<std::string> argv = {"preview"};
    argv.insert(argv.end(), arguments_.begin(), arguments_.end());
    process_ = std::make_unique<PluginProcess>(argv, memory_);
    PluginProcess& process = *process_;
    pipe_ = std::make_unique<MessagePipe>(
        [&process](void* d, size_t n, double s) { return process.Read(d, n, s); },
        [&process](const void* d, size_t n) { return process.Write(d, n); });
    Message hello("hello");
    // The order is what RunPreviewPluginProcess reads: the restart flag, the parameters, then the
    // number of settings and the settings. A first start sends an empty table, as there are no
    // values to restore.
    hello.Add(int64_t(restart)).Add(restart ? parameters_ : std::vector<PreviewParameter>{});
    // A copy, so that the step added for a paused preview goes into this "hello" and is not kept
    // for later starts.
    std::vector<PreviewRequest> settings = settings_;
    const bool paused = std::any_of(settings.begin(), settings.end(), [](const PreviewRequest& r) {
        return r.kind == PreviewRequest::Kind::kPause && r.flag;
    });
    if (paused) {
        // A paused preview shows the new process's first frame too.
        PreviewRequest step;
        step.kind = PreviewRequest::Kind::kStep;
        settings.push_back(step);
    }
    hello.Add(int64_t(settings.size()));
    for (const PreviewRequest& r : settings) hello.Add(r);
    pipe_->Send(hello);
    return AwaitReady();
}

// Clears what was known of the former process, then polls until the new one is ready, reports a
// failure, closes the pipe, or is ended by the user. Nothing returned means success, with state_
// set to running.
std::optional<PreviewSupervisor::Failure> PreviewSupervisor::AwaitReady() {
    finish_.reset();
    endedBy_.clear();
    beats_ = -1;
    lastCall_ = 0;
    hung_ = false;
    longestPause_ = 0.0;
    // Counts the tables this process has sent, so it starts over, while windowGeneration_ goes on
    // counting across restarts. Forward() translates between the two.
    processGeneration_ = 0;
    progressAt_ = Clock::now();
    while (true) {
        std::optional<Message> m = pipe_->Receive(0.05);
        if (m && m->Kind() == "ready") {
            ready_.renderer = m->Text();
            ready_.pluginType = uint32_t(m->Whole());
            ready_.pluginName = m->Text();
            state_ = State::kRunning;
            return std::nullopt;
        }
        if (m && m->Kind() == "finish") {
            const int code = int(m->Whole());
            const std::string message = m->Text();
            process_->Kill();
            return Failure{code, message};
        }
        if (m && m->Kind() == "log") channel_.Log(m->Text());
        // Receive() notes the close only when no whole message is left, so a "finish" or log line
        // sent just before has been handled by now.
        if (pipe_->Closed()) {
            const ProcessEnd end = process_->Kill();
            const SharedFrameHeader& h = frames_.Header();
            std::string why = "the plug-in process ended before the plug-in was ready: " +
                              DescribeEnd(end);
            if (h.crashSignal.load()) why += ", in " + CallName(h.crashCall.load());
            return Failure{kExitFailure, why};
        }
        bool quit = InterruptGuard::Interrupted();
        for (const PreviewRequest& r : channel_.TakeRequests(0)) {
            if (r.kind == PreviewRequest::Kind::kQuit || r.kind == PreviewRequest::Kind::kEnd) {
                quit = true;
                // Kept apart from an end, since Restart() finishes the preview after a quit but
                // only stops it after an end.
                quitAsked_ = quitAsked_ || r.kind == PreviewRequest::Kind::kQuit;
            } else {
                Track(r);
            }
        }
        const double waited = Seconds(Clock::now() - progressAt_);
        if (quit) {
            process_->Kill();
            return Failure{kExitFailure, "the plug-in was ended while it loaded"};
        }
        // Told once for each load. hung_ stays set when "ready" comes; CheckResponding() clears it
        // after the first beat.
        if (waited >= kNotRespondingSeconds && !hung_) {
            hung_ = true;
            channel_.SetTrouble("The plug-in is not responding while it loads.", true);
        }
    }
}

void PreviewSupervisor::Restart(const std::string& why) {
    if (process_ && !process_->Ended()) process_->Kill();
    if (std::optional<Failure> failure = Start(true)) {
        // A failure the user caused by quitting during the load is a normal end, with kExitOk and
        // no message.
        if (quitAsked_ || InterruptGuard::Interrupted()) {
            state_ = State::kQuitting;
            channel_.Finish(kExitOk, "");
            return;
        }
        state_ = State::kStopped;
        channel_.SetTrouble("The plug-in did not start again: " + failure->message +
                                "\nR tries again, as does the next build.",
                            false);
        Say("the plug-in did not start again: " + failure->message);
        return;
    }
    channel_.SetTrouble("", false);
    channel_.SetReloadFailure("");
    Say("restarted " + pluginPath_ + " (" + why + ") with the panel's values");
}

// Updates the values and settings held for the next process; sending is left to Forward(). It is
// also called during a load, when requests are not forwarded.
void PreviewSupervisor::Track(const PreviewRequest& r) {
    using Kind = PreviewRequest::Kind;
    auto find = [&]() -> PreviewParameter* {
        // An index means something only within its own table: after a new one, the same index may
        // be another parameter.
        if (r.generation != windowGeneration_) return nullptr;
        for (PreviewParameter& p : parameters_) {
            if (p.description.index == r.index) return &p;
        }
        return nullptr;
    };
    switch (r.kind) {
    case Kind::kSetValue:
        // Events are pressed, not held.
        if (PreviewParameter* p = find(); p && p->description.type != ffgl::kTypeEvent) {
            p->value = r.value;
        }
        break;
    case Kind::kSetText:
        if (PreviewParameter* p = find()) p->text = r.text;
        break;
    case Kind::kReset:
        if (PreviewParameter* p = find()) {
            p->value = p->description.defaultValue;
            p->text = p->description.defaultText;
        }
        break;
    case Kind::kResetAll:
        for (PreviewParameter& p : parameters_) {
            p.value = p.description.defaultValue;
            p.text = p.description.defaultText;
        }
        break;
    case Kind::kPause:
    case Kind::kSpeed:
    case Kind::kTempo:
        // Only the latest request of each kind is kept: a tempo of 120 followed by one of 140
        // leaves the 140 alone.
        settings_.erase(std::remove_if(settings_.begin(), settings_.end(),
                                       [&](const PreviewRequest& s) { return s.kind == r.kind; }),
                        settings_.end());
        settings_.push_back(r);
        break;
    default: break;
    }
}

// Taken by value because the generation is rewritten. If three tables came from the first process
// and one from its successor, the window is at 4 and the process at 1: a request with 4 goes out
// with 1, one with 3 goes out with 0.
void PreviewSupervisor::Forward(PreviewRequest r) {
    if (state_ == State::kStopped || !pipe_) return;
    // A parameter of the table the window has is one of the table the
    // process published; one of an older table is dropped there.
    r.generation = r.generation == windowGeneration_ ? processGeneration_ : 0;
    pipe_->Send(Message("request").Add(r));
}

// Only kills the process and notes the reason; Gone() does the rest. The reason completes "the
// plug-in was ...", and being non-empty it outranks a "finish" or a crash signal there.
void PreviewSupervisor::End(const std::string& why) {
    endedBy_ = why;
    if (process_) process_->Kill();
}

void PreviewSupervisor::Handle(const PreviewRequest& r) {
    using Kind = PreviewRequest::Kind;
    Track(r);
    switch (r.kind) {
    case Kind::kQuit:
        // Run() hands in a quit on each turn while an interrupt stands, so a repeated one must not
        // move quitAt_, or the time limit would not run out.
        if (state_ == State::kQuitting) break;
        // A process that responds is asked, so it can close down in order; one that hangs or is
        // stopped is killed at once.
        if (state_ == State::kRunning && !hung_) {
            Forward(r);
            state_ = State::kQuitting;
            quitAt_ = Clock::now();
        } else {
            End("quit");
            state_ = State::kQuitting;
        }
        break;
    case Kind::kEnd:
        if (state_ == State::kRunning) End("ended from the window");
        break;
    case Kind::kReload:
        if (state_ == State::kStopped) {
            Restart("R");
        } else if (state_ == State::kRunning && hung_) {
            End("ended from the window");
            // Called here rather than left to Run(), so the end is reported from the header and
            // the last call before Start() resets them.
            Gone();
            Restart("R");
        } else {
            // A process that responds reloads the plug-in itself and needs no restart.
            Forward(r);
        }
        break;
    case Kind::kScreenshot:
        if (state_ == State::kStopped) {
            Say("no screenshot: the plug-in is not running (R starts it again)");
        } else {
            Forward(r);
        }
        break;
    default: Forward(r); break;
    }
}

void PreviewSupervisor::Receive(Message& m) {
    const std::string& kind = m.Kind();
    if (kind == "frame") {
        const PreviewStatus status = m.Status();
        // If two frames were published before the first message is read, that message already
        // takes the newer one; the second finds nothing fresh and publishes nothing.
        if (frames_.TakeNewest(pixels_)) {
            channel_.PublishFrame(pixels_, plan_.width, plan_.height, status);
        }
    } else if (kind == "status") {
        channel_.PublishStatus(m.Status());
    } else if (kind == "parameters") {
        pluginName_ = m.Text();
        parameters_ = m.Parameters();
        // Both counters move with each table, which keeps the pair in step for Forward().
        ++processGeneration_;
        ++windowGeneration_;
        channel_.PublishParameters(pluginName_, parameters_);
    } else if (kind == "log") {
        channel_.Log(m.Text());
    } else if (kind == "reload-failed") {
        channel_.SetReloadFailure(m.Text());
    } else if (kind == "beat") {
        const int64_t beats = m.Whole();
        lastCall_ = uint32_t(m.Whole());
        // Beats come from the process's sending thread and so arrive even while the plug-in hangs;
        // only a changed count is progress.
        if (beats != beats_) {
            beats_ = beats;
            // Measured before progressAt_ moves. The first pause includes the load: 5 s until the
            // first beat raises the limit to 10 s.
            longestPause_ = std::max(longestPause_, SecondsSinceProgress());
            progressAt_ = Clock::now();
        }
    } else if (kind == "finish") {
        const int code = int(m.Whole());
        // Only stored: Gone() acts on it once the process has closed the pipe.
        finish_ = Failure{code, m.Text()};
    }
}

double PreviewSupervisor::SecondsSinceProgress() const {
    return Seconds(Clock::now() - progressAt_);
}

void PreviewSupervisor::CheckResponding() {
    // Twice the longest pause, held between 2 and 30 s: a pause of 0.5 s gives 2 s, one of 3 s
    // gives 6 s.
    const double limit =
        std::clamp(2.0 * longestPause_, kNotRespondingSeconds, kNotRespondingMost);
    const double since = SecondsSinceProgress();
    if (since < limit) {
        if (hung_) {
            hung_ = false;
            channel_.SetTrouble("", false);
            Say("the plug-in responds again");
        }
        return;
    }
    // Before the first beat beats_ is -1 and lastCall_ tells nothing, so no call is named.
    const std::string where = beats_ >= 0 ? " in " + CallName(lastCall_) : "";
    if (!hung_) {
        hung_ = true;
        Say("the plug-in is not responding" + where + "; R or End ends it, Esc quits");
    }
    char text[256];
    // Renewed on each turn so the seconds count up, while the log line above comes once per hang.
    // floor keeps 2.9 s at "2", where %.0f alone would print 3.
    std::snprintf(text, sizeof text, "The plug-in is not responding for %.0f s%s.",
                  std::floor(since), where.c_str());
    channel_.SetTrouble(text, true);
}

// Settles what the end of the process means. The order of the tests matters: its own "finish"
// first, then a quit under way, then a reason given here, a crash signal, and last a bare exit.
void PreviewSupervisor::Gone() {
    const ProcessEnd end = process_->Kill();
    const SharedFrameHeader& h = frames_.Header();
    pipe_.reset();
    if (finish_ && endedBy_.empty()) {
        // It quit, or met an error that ends the preview as it would end
        // render (an unreadable input, a frame refused under --frames).
        state_ = State::kQuitting;
        channel_.Finish(finish_->code, finish_->message);
        return;
    }
    if (state_ == State::kQuitting) {
        channel_.Finish(kExitOk, "");
        return;
    }
    std::string why;
    if (!endedBy_.empty()) {
        // hung_ is read here and cleared further down, so the reset has to stay after this text is
        // built.
        why = "the plug-in was " + endedBy_ + (hung_ ? " while it was not responding" : "");
        if (beats_ >= 0) why += " in " + CallName(lastCall_);
    } else if (h.crashSignal.load() == kSanitizerEnded) {
        // kSanitizerEnded is a marker stored in place of a signal number, so it is sorted out
        // before SignalName() is asked.
        why = "the plug-in crashed in " + CallName(h.crashCall.load()) +
              ": a sanitizer stopped it (" + DescribeEnd(end) + ")";
    } else if (h.crashSignal.load()) {
        why = "the plug-in crashed in " + CallName(h.crashCall.load()) + " with " +
              SignalName(int(h.crashSignal.load()));
    } else {
        why = "the plug-in's process ended: " + DescribeEnd(end);
        // Without a crash report the call is the one from the last beat.
        if (beats_ >= 0) why += ", in " + CallName(lastCall_);
    }
    hung_ = false;
    if (plan_.frames > 0) {
        // A script waits for its frames: it is told, not left waiting.
        state_ = State::kQuitting;
        channel_.Finish(kExitFailure, why);
        return;
    }
    state_ = State::kStopped;
    Say(why + "; the last picture stays, R starts it again with the panel's values, as does "
              "the next build");
    std::string trouble = why;
    // `why` begins with "the plug-in" in each branch, so there is a first character. The cast is
    // needed because toupper is undefined for negative values.
    trouble[0] = char(std::toupper(static_cast<unsigned char>(trouble[0])));
    channel_.SetTrouble(trouble + ".\nR starts it again with the panel's values, as does the "
                                  "next build.",
                        false);
}

// Loops until the channel is finished, so each way to end the preview has to call
// channel_.Finish().
void PreviewSupervisor::Run() {
    int code = kExitOk;
    std::string message;
    while (!channel_.Finished(code, message)) {
        if (InterruptGuard::Interrupted()) {
            PreviewRequest quit;
            quit.kind = PreviewRequest::Kind::kQuit;
            Handle(quit);
        }
        // While stopped there is no pipe to wait on, so the wait for requests paces the loop
        // instead.
        for (const PreviewRequest& r : channel_.TakeRequests(state_ == State::kStopped ? 0.05 : 0)) {
            Handle(r);
        }
        if (state_ == State::kStopped) {
            if (watch_.Changed()) Restart("a new build");
            continue;
        }
        if (!pipe_) {
            // Ended from here: a quit to a process that could not answer.
            channel_.Finish(kExitOk, "");
            break;
        }
        // Drained before the test for the end, so the last log lines and "finish" are known when
        // Gone() picks the reason.
        while (std::optional<Message> m = pipe_->Receive(kReceiveSeconds)) {
            // A message with a missing or unreadable field is reported and dropped, and the loop
            // goes on to the next.
            try {
                Receive(*m);
            } catch (const std::exception& e) {
                Say(std::string("the plug-in process sent ") + e.what());
            }
        }
        if (pipe_->Closed() || process_->Ended()) {
            Gone();
            continue;
        }
        if (state_ == State::kQuitting) {
            // Both times must have passed: a process that still makes progress may take longer to
            // quit, and one already silent for 4 s still gets 5 s from the request.
            if (SecondsSinceProgress() > kQuitSeconds && Seconds(Clock::now() - quitAt_) > kQuitSeconds) {
                End("quit");
                Gone();
            }
            continue;
        }
        CheckResponding();
        // A new build while it runs is the process's to load; it watches
        // the file itself. Seen here too, so a stopped one starts anew.
        watch_.Changed();
    }
}

}  // namespace fxrun
