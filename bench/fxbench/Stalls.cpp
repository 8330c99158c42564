/*
 * Measures the moments when an effect has shaders to build: instantiation, the first frame and the
 * frame that turns a setting on. RunStalls starts this program again as a child, because the
 * driver cache settings are passed through the environment: once with the cache off, then twice
 * with a cache folder of its own, where the first run fills it and the second is shown. In the
 * child, MeasureHere builds a Stand, with its own context, for each case to be timed and compares
 * serial with parallel compilation. The stands stay alive until the table is printed and are then
 * released in order.
 */
#include "bench/fxbench/Stalls.h"

#include <GL/glew.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench/fxbench/Timing.h"
#include "harness/Error.h"
#include "harness/GLContext.h"
#include "harness/HostFramebuffer.h"
#include "harness/Instance.h"
#include "harness/PluginLibrary.h"
#include "harness/Texture.h"
#include "harness/fxrun/TextTable.h"
#include "harness/media/FigurePicture.h"

namespace fxbench {

namespace {

// Frames an instance renders before a switch is turned on: its first-need
// programs compile on the driver's threads meanwhile.
constexpr int kFramesBeforeSwitch = 6;
// Frames after the switch before the steady frames at the new settings.
constexpr int kSettleFrames = 2;

// Whole milliseconds; the differences of interest here are large.
std::string Ms(double ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%.0f", ms);
    return text;
}

std::string Ratio(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

// A parameter to turn on, the value that does it, and the text for its table row.
struct Switch {
    const char* name;
    float value;
    const char* label;
};
const Switch kSwitches[] = {
    {"Material", 1.0f, "Auto"}, {"Motion_Mode", 1.0f, "Motion"}, {"Render_Scale", 2.0f, "75%"}};

// Throws when the name is missing, which ends the whole measurement: without the switch there is
// no row to report.
uint32_t ParameterIndex(const harness::PluginLibrary& library, const std::string& name) {
    const uint32_t count = library.NumParameters().value_or(0);
    for (uint32_t index = 0; index < count; ++index)
        if (library.ParameterName(index) == name) return index;
    throw harness::Error("the plug-in has no parameter " + name);
}

// A fresh context with its own input and output: nothing any earlier
// instance compiled is found in it (programs are cached per context; the
// contexts are all kept, so none is made at an address an earlier one had).
struct Stand {
    // Declared first and so destroyed last, after the GL objects that belong to it.
    std::unique_ptr<harness::GLContext> context;
    std::unique_ptr<harness::Texture> input;
    std::unique_ptr<harness::HostFramebuffer> target;
    std::unique_ptr<harness::Instance> instance;
    // The number of the next frame. It sets the plug-in's time and is never reset, so time moves
    // on evenly through every call of Frame and MedianOf.
    int frame = 0;
    double instantiationMs = 0.0;

    Stand(const FrameSize& size, bool serial) {
        // The plug-in reads the switch when it first meets a context.
        if (serial)
            setenv("FX_SERIAL_COMPILE", "1", 1);
        else
            unsetenv("FX_SERIAL_COMPILE");
        // The texture and the framebuffer below are GL objects, so the context has to exist before
        // them.
        context = harness::GLContext::Create();
        const std::vector<uint8_t> picture = media::MakeFigurePicture(size.width, size.height);
        input = std::make_unique<harness::Texture>(
            harness::Texture::FromRGBA8(size.width, size.height, picture.data()));
        target = std::make_unique<harness::HostFramebuffer>(size.width, size.height);
    }

    // Kept apart from the constructor, so that uploading the picture is not timed and NewStand can
    // initialise the library in between.
    void Instantiate(harness::PluginLibrary& library) {
        // Finishes the picture upload, which would otherwise be counted as instantiation.
        glFinish();
        const Clock::time_point start = Clock::now();
        instance = std::make_unique<harness::Instance>(library, target->Viewport());
        glFinish();
        instantiationMs = MillisecondsSince(start);
    }

    double Frame() {
        // Another stand's context may be current. Switching happens before the clock starts, so it
        // is not part of the frame's time.
        context->MakeCurrent();
        glFinish();
        const Clock::time_point start = Clock::now();
        instance->SetTime(frame * kFrameSeconds);
        if (!instance->ProcessFrame(*target, {input.get()}))
            throw harness::Error("process call (code 17) failed at frame " +
                                 std::to_string(frame));
        glFinish();
        ++frame;
        return MillisecondsSince(start);
    }

    // Renders `frames` further frames, which also moves the stand's time on by as many steps.
    double MedianOf(int frames) {
        std::vector<double> times;
        for (int i = 0; i < frames; ++i) times.push_back(Frame());
        return Median(times);
    }
};

// Every stand of the run, kept until the end (see Stand).
std::vector<std::unique_ptr<Stand>>& Stands() {
    // Holds pointers rather than stands, so the references NewStand gave out stay valid when the
    // vector grows.
    static std::vector<std::unique_ptr<Stand>> stands;
    return stands;
}

// The order matters: the stand brings a context, the library is initialised in it if it is the
// first, and only then can an instance be made. The returned reference holds until the stands are
// released.
Stand& NewStand(harness::PluginLibrary& library, const FrameSize& size, bool serial) {
    Stands().push_back(std::make_unique<Stand>(size, serial));
    // Initialised (code 34) once, in the first context.
    if (Stands().size() == 1 && !library.Initialise())
        throw harness::Error("initialisation (code 34) failed");
    Stands().back()->Instantiate(library);
    return *Stands().back();
}

// Does the measuring in this process and prints the table, using only the first of the sizes.
// Failures leave as harness::Error.
int MeasureHere(const BenchOptions& options) {
    const FrameSize size = options.sizes.front();
    auto library = std::make_unique<harness::PluginLibrary>(options.plugin);
    library->InstallLogCallback();

    // One after another: the driver's compile threads hidden.
    Stand& serial = NewStand(*library, size, true);
    // The first frame has to be timed before any other on this stand, since later frames find its
    // programs ready.
    const double serialFirst = serial.Frame();
    const double serialSteady = serial.MedianOf(options.frames);

    Stand& parallel = NewStand(*library, size, false);
    // Only reported in the line above the table; the measurement runs the same way without the
    // extension.
    const bool extensions = GLEW_KHR_parallel_shader_compile || GLEW_ARB_parallel_shader_compile;
    const double first = parallel.Frame();
    const double steady = parallel.MedianOf(options.frames);
    // A second instance in the same context adopts every program, its code
    // already generated: what is left of its first frame is making the
    // targets and the histories' first steps.
    double targetsOnly = 0.0;
    {
        // Lives only in this block, so it is destroyed while the context it was made in is still
        // current.
        harness::Instance second(*library, parallel.target->Viewport());
        glFinish();
        // Starts after the instance is made, so this is the first frame alone, comparable with
        // `first`.
        const Clock::time_point start = Clock::now();
        second.SetTime(0.0);
        if (!second.ProcessFrame(*parallel.target, {parallel.input.get()}))
            throw harness::Error("a second instance's first frame failed");
        glFinish();
        targetsOnly = MillisecondsSince(start);
    }

    fxrun::TextTable table({"moment", "ms", "one after another", "ratio", "goal"});
    for (size_t c = 1; c < 4; ++c) table.AlignRight(c);
    table.AddRow({"instantiation", Ms(parallel.instantiationMs), Ms(serial.instantiationMs),
                  Ratio(parallel.instantiationMs / serial.instantiationMs), ""});
    table.AddRow({"first frame", Ms(first), Ms(serialFirst), "", ""});
    // The total is what counts, as work can move between the two moments. For example 100 + 200 ms
    // in parallel against 200 + 400 ms in series gives 300 / 600 = 0.50, within the goal of 0.6.
    const double total = parallel.instantiationMs + first;
    const double serialTotal = serial.instantiationMs + serialFirst;
    table.AddRow({"instantiation + first frame", Ms(total), Ms(serialTotal),
                  Ratio(total / serialTotal), "<= 0.6 (empty cache)"});
    table.AddRow({"steady frame", Ms(steady), Ms(serialSteady), "", ""});
    table.AddRow({"first frame, programs made before (2nd instance)", Ms(targetsOnly), "", "", ""});
    table.AddRow({"first frame / steady", "", "", Ratio(first / steady), "1"});
    table.AddRow({"(instantiation + first) / steady", "", "", Ratio(total / steady),
                  "<= 2 (warm cache)"});

    // Each switch on a fresh instance, with and without the compile
    // threads: the ratio of the switch-on frame to the steady frames after
    // it at the new settings.
    const auto switchOn = [&](const Switch& change, bool serialCompile) {
        // A new stand for every call, so programs compiled for one switch or mode cannot shorten
        // the next. Three switches in two modes add six stands to the two above.
        Stand& stand = NewStand(*library, size, serialCompile);
        for (int i = 0; i < kFramesBeforeSwitch; ++i) stand.Frame();
        if (!stand.instance->SetParameter(ParameterIndex(*library, change.name), change.value))
            throw harness::Error(std::string("setting ") + change.name + " was refused");
        // The first frame after the change, which carries the cost of turning it on.
        const double on = stand.Frame();
        // The result is dropped on purpose: these frames only let the new setting settle before
        // the steady median is taken.
        stand.MedianOf(kSettleFrames);
        // A 30 ms switch-on frame against a steady 20 ms gives 1.50, just at the goal.
        return on / stand.MedianOf(options.frames);
    };
    for (const Switch& change : kSwitches) {
        const double serialRatio = switchOn(change, true);
        // These rows hold ratios in both figure columns: the serial one under "one after another",
        // the one with compile threads under "ratio".
        table.AddRow({std::string(change.name) + " " + change.label + ": switch-on frame / steady",
                      "", Ratio(serialRatio), Ratio(switchOn(change, false)), "<= 1.5"});
    }
    std::printf("  driver compile threads: %s; %s, %s\n",
                extensions ? "yes (parallel shader compile)" : "no",
                Stands().front()->context->RendererString().c_str(), SizeText(size).c_str());
    table.Print(stdout, "  ");
    std::fflush(stdout);

    // The instances go while their contexts are current.
    for (auto& stand : Stands()) {
        // GL objects are freed in whichever context is current, so each stand's own is selected
        // first. The instances also have to go here because `library` is a local that ends with
        // this function, while Stands() lives until the program exits.
        stand->context->MakeCurrent();
        stand->instance.reset();
        stand->target.reset();
        stand->input.reset();
        glFinish();
    }
    // A second loop, so contexts are handed over only once every stand has released its objects.
    for (auto& stand : Stands())
        harness::GLContext::KeepIdleUntilExit(std::move(stand->context));
    return 0;
}

// This program again with `--stalls-here` and the driver cache's variables
// set; true when it measured.
bool RunChild(const std::vector<std::string>& arguments,
              const std::vector<std::pair<std::string, std::string>>& environment, bool quiet) {
    // fork copies unwritten stdio text, and the child's freopen would write it out a second time.
    // Flushing also puts the heading ahead of the child's output.
    std::fflush(stdout);
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        for (const auto& [name, value] : environment) setenv(name.c_str(), value.c_str(), 1);
        // Only the child's stdout is redirected, and the redirection carries over into the program
        // that execv starts.
        if (quiet && !freopen("/dev/null", "w", stdout)) _exit(127);
        std::vector<char*> argv;
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        // execv finds the end of the list by this null pointer.
        argv.push_back(nullptr);
        // On Linux this link leads to the running binary, so the child is the same build wherever
        // it was started from. execv returns only on failure.
        execv("/proc/self/exe", argv.data());
        // Ends the copied process at once, without running the parent's exit handlers in it.
        _exit(127);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child) return false;
    // A child that was killed by a signal counts as failed, as does one with a non-zero exit code.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int RunStalls(const BenchOptions& options) {
    // This is the branch the children take; without it each child would start children of its own.
    if (options.stallsHere) {
        try {
            return MeasureHere(options);
        } catch (const harness::Error& e) {
            std::fprintf(stderr, "fxbench: %s\n", e.what());
            return 1;
        }
    }
    // The first item stands for the program name, which main skips. Only the options MeasureHere
    // reads are passed on, so a list of sizes is cut to its first.
    const std::vector<std::string> arguments = {
        "fxbench", "--stalls-here", "--plugin", options.plugin, "--sizes",
        SizeText(options.sizes.front()), "--frames", std::to_string(options.frames)};
    std::error_code error;
    // The process id in the name keeps runs at the same time from sharing a cache.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("fxbench-cache-" + std::to_string(getpid()));
    // Clears leftovers under the same name, so the filling run starts from an empty folder. With
    // the error_code argument, a missing folder or a failed removal does not throw.
    std::filesystem::remove_all(folder, error);

    std::printf("Moments of change: each frame between two glFinish calls; instantiation is\n"
                "code 18 in a fresh context; \"one after another\" is the same with the\n"
                "driver's compile threads hidden (FX_SERIAL_COMPILE); a switch is turned on\n"
                "after %d frames, against the median frame after it at the new settings\n"
                "(its rows: that ratio one after another, then with the threads).\n\n",
                kFramesBeforeSwitch);
    std::printf("Empty driver shader cache (MESA_SHADER_CACHE_DISABLE=true):\n");
    bool ok = RunChild(arguments, {{"MESA_SHADER_CACHE_DISABLE", "true"}}, false);
    std::printf("\nWarm driver shader cache (MESA_SHADER_CACHE_DIR filled by a run before):\n");
    // The cache is switched on explicitly, in case the variable inherited from the caller's
    // environment turns it off.
    const std::vector<std::pair<std::string, std::string>> warm = {
        {"MESA_SHADER_CACHE_DISABLE", "false"}, {"MESA_SHADER_CACHE_DIR", folder.string()}};
    // The quiet run fills the cache and the second one is shown; if filling fails, the second is
    // skipped. `ok` stands last so that a failure with the empty cache does not keep the warm runs
    // from happening.
    ok = RunChild(arguments, warm, true) && RunChild(arguments, warm, false) && ok;
    std::filesystem::remove_all(folder, error);
    return ok ? 0 : 1;
}

}  // namespace fxbench
