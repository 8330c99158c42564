/*
 * Measures where Ghostweave's frame time goes, using the effect compiled into the program so that
 * its passes can be observed. FinishingObserver is told when each pass begins and puts a glFinish
 * at every boundary, which splits a frame into setup and passes. RunPassTimes alternates observed
 * and plain frames of one effect, to show both the split and the cost without the extra waits.
 * RunMainParts instead builds several variants of the main shader and compares their main pass.
 * Both create their own context first and repeat the work for each size.
 */
#include "bench/fxbench/PassTimes.h"

#include <GL/glew.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "harness/media/FigurePicture.h"
#include "effects/IMAG_Ghostweave.h"
#include "harness/EffectFrame.h"
#include "harness/Error.h"
#include "harness/GLContext.h"
#include "harness/HostFramebuffer.h"
#include "harness/Texture.h"
#include "harness/fxrun/TextTable.h"

namespace fxbench {

namespace {

using Clock = std::chrono::steady_clock;
// kCount serves as the number of passes, so a pass cast to int indexes the arrays below.
constexpr int kPasses = static_cast<int>(fx::Pass::kCount);

// From `a` to `b`, so the earlier point goes first.
double Ms(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// No values give 0, which the report below treats as a pass without time. An even count averages
// the middle two: 2, 4, 6, 20 gives 5.
double Median(std::vector<double> values) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

// Times the passes of one frame: everything the GPU was given before a pass
// starts belongs to the pass before it.
class FinishingObserver : public fx::PassObserver {
public:
    // Has to be called before each observed frame. The glFinish keeps earlier work out of the
    // first interval, and the sums must be cleared because Close adds to them.
    void StartFrame() {
        glFinish();
        start_ = last_ = Clock::now();
        current_ = -1;
        frame_.fill(0.0);
        setup_ = 0.0;
    }
    // A pass has no end call of its own: the start of the next one, or EndFrame, closes it.
    void BeginPass(fx::Pass pass) override {
        Close();
        current_ = static_cast<int>(pass);
    }
    // Closes the last pass. Close has moved last_ to the final wait, so the total equals setup
    // plus all passes.
    void EndFrame() override {
        Close();
        current_ = -1;
        total_ = Ms(start_, last_);
    }
    // Milliseconds of each pass in the last frame; 0 for passes that did
    // not run.
    const std::array<double, kPasses>& Frame() const { return frame_; }
    // Before the first pass: input checks and the field grid's targets.
    double Setup() const { return setup_; }
    double Total() const { return total_; }

private:
    // Waits for the GPU, then charges the time since the last boundary to whatever is open. If the
    // first pass begins at 2 ms and the second at 5 ms, setup gets 2 and the first pass 3. Adding
    // instead of assigning means a pass that begins twice in a frame gets the sum of both.
    void Close() {
        glFinish();
        const Clock::time_point now = Clock::now();
        if (current_ < 0)
            setup_ += Ms(last_, now);
        else
            frame_[current_] += Ms(last_, now);
        last_ = now;
    }

    Clock::time_point start_, last_;
    // Index of the open pass, or -1 before the first pass and after the frame, when time goes to
    // setup.
    int current_ = -1;
    std::array<double, kPasses> frame_{};
    double setup_ = 0.0;
    double total_ = 0.0;
};

// Renders one frame at `time` seconds; any result other than kSuccess counts as a failure.
bool Frame(IMAG_Ghostweave& effect, const harness::Texture& input,
           const harness::HostFramebuffer& target, double time) {
    return harness::ProcessEffectFrame(effect, input, target, time) == ffgl::kSuccess;
}

// Fixed(3.14159, 2) gives "3.14".
std::string Fixed(double value, int decimals) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// The benchmark's figure at one size, as a host hands a picture over, and
// the host's framebuffer of that size.
struct FigureFrame {
    // Creates a texture and a framebuffer, so a GL context must be current by then. The viewport
    // covers the whole target, starting at 0, 0.
    explicit FigureFrame(const FrameSize& size)
        : target(size.width, size.height),
          viewport{0, 0, static_cast<int32_t>(size.width), static_cast<int32_t>(size.height)} {
        const std::vector<uint8_t> picture = media::MakeFigurePicture(size.width, size.height);
        input = harness::Texture::FromRGBA8(size.width, size.height, picture.data());
    }
    harness::Texture input;
    harness::HostFramebuffer target;
    ffglqs::Viewport viewport;
};

// A context, and the line that says what renders.
std::unique_ptr<harness::GLContext> ContextWithHeader() {
    // The caller has to keep the returned context longer than its effects, textures and
    // framebuffers. Both reports do so by declaring it before the loop over sizes.
    std::unique_ptr<harness::GLContext> context = harness::GLContext::Create();
    std::printf("renderer   %s, OpenGL %s\n", context->RendererString().c_str(),
                context->VersionString().c_str());
    return context;
}

// Ghostweave with its main text edited.
class GhostweaveVariant : public IMAG_Ghostweave {
public:
    // Hands the edited text to the base class, which takes the main shader as a constructor
    // argument.
    explicit GhostweaveVariant(const std::string& mainText) : IMAG_Ghostweave(mainText) {}
};

// One row of the main-pass report: how its shader text or its parameters differ from the plain
// effect.
struct MainPart {
    const char* what;
    // A #define placed here replaces a function's calls in the text below it with a constant, so
    // the work of the function drops out.
    std::string prefix;                    // put before the main text
    // An empty `from` means no edit; otherwise its first occurrence becomes `to`.
    std::string from, to;                  // one edit of the main text
    std::vector<std::pair<const char*, float>> settings;
};

// Throws when the text to replace is not found. Without that, a later change to the shader would
// make the variant equal to the plain pass, and its part would seem to cost nothing.
std::string Edited(const MainPart& part) {
    std::string text = part.prefix + kGhostweaveMain;
    if (!part.from.empty()) {
        const size_t at = text.find(part.from);
        if (at == std::string::npos)
            throw harness::Error("the main text no longer holds '" + part.from + "'");
        text.replace(at, part.from.size(), part.to);
    }
    return text;
}

}  // namespace

// Times the main pass of each variant and reports its distance from the unchanged one. Returns 1
// if any frame failed; a variant that cannot be edited or initialised throws and ends the report.
int RunMainParts(const BenchOptions& options) {
    // The first entry must stay the unchanged effect, since the others are compared with index 0.
    // Edits rely on exact shader text: turning "k < 10" into "k < 0" makes that loop run no turns.
    const std::vector<MainPart> parts = {
        {"the main pass at the defaults", "", "", "", {}},
        {"  the set-up and the wrapper alone (the look returns at once)", "",
         "    float m = maskAt(uv);", "    fragColor = vec4(0.0);\n    return;\n    float m = maskAt(uv);", {}},
        {"  without the value-noise octaves (paper, grain, blades)", "#define fbm2(p) 0.5\n", "", "", {}},
        {"  without the simplex noise (ridges, leaves)", "#define snoise(v) 0.0\n", "", "", {}},
        {"  without the smear's ten taps", "", "k < 10", "k < 0", {}},
        {"  without the flower (Flower 0)", "", "", "", {{"Flower", 0.0f}}},
        {"  without the wrapper's inertia (Inertia 0)", "", "", "", {{"Inertia", 0.0f}}},
        {"  with the Studio 3D finish (Studio_3D 1)", "", "", "", {{"Studio_3D", 1.0f}}},
    };
    const std::unique_ptr<harness::GLContext> context = ContextWithHeader();
    std::printf("main pass  Ghostweave's main pass alone (glFinish around it), median ms,\n"
                "           with one part of it left out or added; the variants take turns\n"
                "           frame by frame, so the differences hold on a busy machine\n\n");
    bool allOk = true;
    for (const FrameSize& size : options.sizes) {
        const int frames = FramesAt(options, size);
        const FigureFrame figure(size);
        // Built anew for each size, because InitGL is given the viewport. All variants are alive
        // together so that they can take turns.
        std::vector<std::unique_ptr<GhostweaveVariant>> effects;
        for (const MainPart& part : parts) {
            effects.push_back(std::make_unique<GhostweaveVariant>(Edited(part)));
            // Parameters are set by name before InitGL, so warm-up frames already run with them.
            for (const auto& [name, value] : part.settings) effects.back()->GetParam(name)->SetValue(value);
            if (effects.back()->InitGL(figure.viewport) != ffgl::kSuccess)
                throw harness::Error(std::string("the variant did not initialise: ") + part.what);
        }
        FinishingObserver observer;
        std::vector<std::vector<double>> mainMs(parts.size());
        double time = 0.0;
        // `time` advances once per round, so all variants draw the same moment.
        for (int i = 0; i < options.warmup + frames; ++i, time += 1.0 / 30.0) {
            for (size_t v = 0; v < parts.size(); ++v) {
                // One observer serves all variants, attached only for the frame it times. Its
                // figures have to be read before the next StartFrame clears them.
                effects[v]->SetPassObserver(&observer);
                observer.StartFrame();
                // &= still calls Frame after an earlier failure, so the remaining frames are
                // rendered and the failure shows in the exit code.
                allOk &= Frame(*effects[v], figure.input, figure.target, time);
                effects[v]->SetPassObserver(nullptr);
                if (i >= options.warmup)
                    mainMs[v].push_back(observer.Frame()[static_cast<int>(fx::Pass::kMain)]);
            }
        }
        // GL resources are released while the context is still there.
        for (auto& effect : effects) effect->DeInitGL();

        std::printf("%s, %d + %d frames:\n", SizeText(size).c_str(), options.warmup, frames);
        const double whole = Median(mainMs[0]);
        fxrun::TextTable table({"variant", "main ms", "the part"});
        table.AlignRight(1);
        table.AlignRight(2);
        // The last column is a distance without sign, so parts left out and parts added read
        // alike: with 12.0 ms for the whole pass, a variant of 9.5 shows 2.5 ms and one of 14.0
        // shows 2.0 ms. The main ms column tells which way it went.
        for (size_t v = 0; v < parts.size(); ++v) {
            const double ms = Median(mainMs[v]);
            table.AddRow({parts[v].what, Fixed(ms, 1),
                          v == 0 ? "" : Fixed(std::fabs(whole - ms), 1) + " ms"});
        }
        table.Print(stdout, "  ");
        std::printf("\n");
        std::fflush(stdout);
    }
    return allOk ? 0 : 1;
}

// Reports setup, each pass and the plain frame for every size. A size at which the effect does not
// initialise is skipped and makes the result 1, while the other sizes are still measured.
int RunPassTimes(const BenchOptions& options) {
    const std::unique_ptr<harness::GLContext> context = ContextWithHeader();
    std::printf("passes     Ghostweave at its defaults, built into fxbench; median ms of each\n"
                "           pass with glFinish between passes; frame = the same frames\n"
                "           without those extra waits; overhead = frame / main pass\n\n");
    bool allOk = true;
    for (const FrameSize& size : options.sizes) {
        const int frames = FramesAt(options, size);
        const FigureFrame figure(size);
        IMAG_Ghostweave effect;
        if (effect.InitGL(figure.viewport) != ffgl::kSuccess) {
            std::fprintf(stderr, "fxbench: %s: the effect did not initialise\n",
                         SizeText(size).c_str());
            allOk = false;
            continue;
        }
        FinishingObserver observer;
        std::vector<std::vector<double>> passMs(kPasses);
        std::vector<double> setupMs, wholeMs;
        double time = 0.0;
        // Each turn renders an observed frame at `time` and a plain one 1/60 s later. With turns
        // 1/30 s apart, the effect sees even steps of 0, 1/60, 2/60 and so on.
        for (int i = 0; i < options.warmup + frames; ++i, time += 1.0 / 30.0) {
            const bool measured = i >= options.warmup;
            // Frames take turns: one with a wait after every pass, one plain.
            effect.SetPassObserver(&observer);
            observer.StartFrame();
            allOk &= Frame(effect, figure.input, figure.target, time);
            effect.SetPassObserver(nullptr);
            if (measured) {
                for (int p = 0; p < kPasses; ++p) passMs[p].push_back(observer.Frame()[p]);
                setupMs.push_back(observer.Setup());
            }
            // Empties the queue before the clock starts, so the plain frame is not charged for
            // earlier work.
            glFinish();
            const Clock::time_point start = Clock::now();
            allOk &= Frame(effect, figure.input, figure.target, time + 1.0 / 60.0);
            glFinish();
            // The clock is read after the glFinish above, so the time covers the finished frame,
            // without waits between its passes.
            if (measured) wholeMs.push_back(Ms(start, Clock::now()));
        }
        effect.DeInitGL();

        const double whole = Median(wholeMs);
        const double main = Median(passMs[static_cast<int>(fx::Pass::kMain)]);
        std::printf("%s, %d + %d frames:\n", SizeText(size).c_str(), options.warmup, frames);
        // Adds up medians taken separately, so this need not equal the median of the observed
        // frames' totals. It is the base of the shares, which then belong together.
        double sum = Median(setupMs);
        for (int p = 0; p < kPasses; ++p) sum += Median(passMs[p]);
        // Shares of the sum of the passes' medians.
        fxrun::TextTable shares({"pass", "ms", "share"});
        shares.AlignRight(1);
        shares.AlignRight(2);
        // Shares are rounded to whole percents and may not add up to exactly 100.
        shares.AddRow({"setup", Fixed(Median(setupMs), 2), Fixed(100.0 * Median(setupMs) / sum, 0) + " %"});
        for (int p = 0; p < kPasses; ++p) {
            const double ms = Median(passMs[p]);
            // A pass that did not run in more than half of the measured frames has a median of 0
            // and gets no row.
            if (ms <= 0.0) continue;
            shares.AddRow({fx::PassName(static_cast<fx::Pass>(p)), Fixed(ms, 2),
                           Fixed(100.0 * ms / sum, 0) + " %"});
        }
        // Comes from the plain frames, so it can differ from the sum of the rows above and has no
        // share.
        shares.AddRow({"frame", Fixed(whole, 2), ""});
        // A 30 ms plain frame over a 20 ms main pass gives 1.50x. A main pass without time gives
        // 0.00x instead of a division by zero.
        shares.AddRow({"overhead", Fixed(main > 0.0 ? whole / main : 0.0, 2) + "x", ""});
        shares.Print(stdout, "  ");
        std::printf("\n");
        // Shows each size as soon as it is done, even when stdout is redirected.
        std::fflush(stdout);
    }
    return allOk ? 0 : 1;
}

}  // namespace fxbench
