// Work a child process does once for every case that needs it: whether the
// plug-in's output repeats, so pictures of two runs can be compared, and
// the problems of a fresh instance at its defaults.
#include "harness/validate/Rig.h"

#include <chrono>
#include <thread>

#include "harness/checks/GLObjectCounts.h"
#include "harness/validate/Groups.h"

namespace validate {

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
        if (gapped) std::this_thread::sleep_for(kRepeatGap);
        auto picture = CheckedFrame(ignored, *instance, scene, i * kFrameSeconds, "frame");
        if (!picture) return std::nullopt;
        pictures.push_back(std::move(*picture));
    }
    return pictures;
}

namespace {

bool Equal(const std::vector<Picture>& a, const std::vector<Picture>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (Compare(a[i], b[i], 0.0f).pixels > 0) return false;
    }
    return true;
}

}  // namespace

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
        auto second = first ? FreshRun(frames, true) : std::nullopt;
        outputRepeats_ = second && Equal(*first, *second);
        if (first) firstRun_ = std::move(*first);
    }
    return *outputRepeats_;
}

bool Rig::OutputStillRepeats() {
    if (!OutputRepeats()) return false;
    const auto again = FreshRun(static_cast<int>(firstRun_.size()), false);
    outputRepeats_ = again && Equal(*again, firstRun_);
    return *outputRepeats_;
}

const Problems& Rig::Baseline() {
    if (!baseline_) {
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

}  // namespace validate
