// Hosts call from more than one thread: parameters, time and beat from an
// audio or UI thread while the render thread draws, and instances made and
// removed on one thread, in a context of its own, while another renders.
// Nothing may crash or hang (the case has a time limit of its own, so a
// deadlock ends it), and every frame must still be valid. The FFGL contract
// does not promise a plug-in any of this, so these are robustness cases.

#include <array>
#include <atomic>
#include <chrono>
#include <limits>
#include <mutex>
#include <thread>

#include "harness/PluginLibrary.h"
#include "harness/validate/Groups.h"

namespace validate {

namespace {

// Values the plug-in declared, so what fails is the threading: the ends
// of each range, or the first and last option.
std::vector<std::pair<uint32_t, std::array<float, 2>>> DeclaredValues(Rig& rig) {
    std::vector<std::pair<uint32_t, std::array<float, 2>>> values;
    for (const harness::ParameterDescription& p : rig.Description().parameters) {
        if (harness::IsStringParameterType(p.type)) continue;
        if (p.type == ffgl::kTypeOption) {
            if (p.elements.empty()) continue;
            values.push_back({p.index, {p.elements.front().value, p.elements.back().value}});
        } else {
            const float min = p.range ? p.range->min : 0.0f, max = p.range ? p.range->max : 1.0f;
            values.push_back({p.index, {min, max}});
        }
    }
    return values;
}

// Runs `work` on a second thread; whatever it throws becomes a problem.
class Second {
public:
    template <typename Work>
    explicit Second(Work work)
        : thread_([this, work] {
              try {
                  work(problems_);
              } catch (const std::exception& e) {
                  problems_.Add(std::string("on the second thread: ") + e.what());
              }
              done_ = true;
          }) {}
    bool Done() const { return done_; }
    // Joins and hands over the second thread's problems.
    void Join(Problems& into) {
        thread_.join();
        into.Append(problems_);
    }

private:
    Problems problems_;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

int ValueFrames(const Rig& rig) { return rig.Levels().reduced ? 3 : 8 + 4 * rig.Levels().level; }
int InstanceCycles(const Rig& rig) { return rig.Levels().reduced ? 1 : 2 + rig.Levels().level; }
// Frames after the second thread is done.
int FramesAfter(const Rig& rig) { return rig.Levels().reduced ? 1 : 3; }

CaseResult ValuesFromAnotherThread(Rig& rig) {
    Problems problems;
    const auto values = DeclaredValues(rig);
    Scene scene(rig, kFrameWidth, kFrameHeight);
    auto instance = rig.Instantiate(problems, scene.Viewport());
    if (!instance) return Outcome(problems);
    std::atomic<bool> stop{false};
    std::atomic<int> sets{0};
    harness::Instance& shared = *instance;
    Second setter([&](Problems&) {
        for (int round = 0; !stop; ++round) {
            for (const auto& [index, ends] : values) shared.SetParameter(index, ends[round % 2]);
            shared.SetTime(round * 0.01);
            shared.SetBeatInfo(round % 2 ? 90.0f : 140.0f, float(round % 8) / 8.0f);
            ++sets;
        }
    });
    const int frames = ValueFrames(rig);
    for (int i = 0; i < frames; ++i) {
        if (!rig.CheckedFrame(problems, *instance, scene, i * kFrameSeconds, "frame")) break;
    }
    stop = true;
    setter.Join(problems);
    return Outcome(problems, std::to_string(frames) + " frames, " + std::to_string(sets.load()) +
                                 " rounds of values set meanwhile");
}

CaseResult InstancesOnAnotherThread(Rig& rig) {
    Problems problems;
    Scene scene(rig, kFrameWidth, kFrameHeight);
    auto instance = rig.Instantiate(problems, scene.Viewport());
    if (!instance) return Outcome(problems);
    const size_t inputs = rig.InputCount();
    const int cycles = InstanceCycles(rig);
    const int framesAfter = FramesAfter(rig);
    Second maker([&](Problems& own) {
        auto context = harness::GLContext::Create();
        {
            Scene other(kFrameWidth, kFrameHeight, inputs);
            for (int i = 0; i < cycles && own.Empty(); ++i) {
                auto made = rig.Instantiate(own, other.Viewport());
                if (!made) break;
                rig.CheckedFrame(own, *made, other, i * kFrameSeconds, "frame on the second thread");
                CheckCall(own, "deinstantiate on the second thread", [&] { made->Deinstantiate(); });
            }
        }
        context.reset();
    });
    int frames = 0;
    // Frames go on while the other thread works, and a few after. Cut to
    // a budget, they stop at what the case costs: how long the other
    // thread takes to make its context depends on the machine's load, and
    // a slow plug-in's frames meanwhile would spend the group's share.
    const int mostMeanwhile = rig.Levels().reduced ? cycles + 1 : std::numeric_limits<int>::max();
    for (int after = 0; after < framesAfter && problems.Empty();) {
        if (!maker.Done() && frames >= mostMeanwhile) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        if (!rig.CheckedFrame(problems, *instance, scene, frames * kFrameSeconds, "frame")) break;
        ++frames;
        if (maker.Done()) ++after;
    }
    maker.Join(problems);
    rig.Context();
    return Outcome(problems, std::to_string(cycles) + (cycles == 1 ? " instance" : " instances") +
                                 " made and removed on a second thread, " +
                                 std::to_string(frames) + " frames meanwhile");
}

}  // namespace

std::vector<Case> ThreadCases(Rig& rig) {
    // Each instance of the second thread renders a frame; the first renders
    // about as many meanwhile, one while the second thread makes its
    // context, and those after.
    const int cycles = InstanceCycles(rig);
    return Advised(
        {
            Robustness(Costing({"parameters, time and beat set from a second thread while frames render",
                                &ValuesFromAnotherThread},
                               ValueFrames(rig))),
            Robustness(Costing({"instances made and removed on a second thread while another renders",
                                &InstancesOnAnotherThread},
                               2 * cycles + 1 + FramesAfter(rig))),
        },
        {{"", 0, "guard state the host's threads share; make GL calls only where a context is current"}});
}

}  // namespace validate
