// fxbench: frame times of an effect against a passthrough plug-in on the
// same FFGL layer, measured through the headless host. Prints figures; it
// asserts nothing, so it is no test.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/fxbench/BenchOptions.h"
#include "bench/fxbench/Columns.h"
#include "harness/media/FigurePicture.h"
#include "bench/fxbench/FrameRun.h"
#include "bench/fxbench/PassTimes.h"
#include "bench/fxbench/Stalls.h"
#include "harness/Error.h"
#include "harness/GLContext.h"
#include "harness/HostFramebuffer.h"
#include "harness/PluginLibrary.h"
#include "harness/Texture.h"
#include "harness/fxrun/TextTable.h"

namespace {

using namespace fxbench;

// Settings of the software renderer that change its speed a lot; shown so
// two printed tables can be told apart.
const char* const kRendererVariables[] = {"LP_NUM_THREADS", "GALLIVM_PERF",
                                          "MESA_SHADER_CACHE_DIR", "MESA_SHADER_CACHE_DISABLE"};

// Loads and initialises a plug-in, or throws harness::Error, which main turns into exit code 1.
// The caller needs a GL context in place first.
std::unique_ptr<harness::PluginLibrary> Load(const std::string& path) {
    auto library = std::make_unique<harness::PluginLibrary>(path);
    library->InstallLogCallback();
    if (!library->Initialise()) throw harness::Error(path + ": initialisation (code 34) failed");
    return library;
}

std::string PluginName(const harness::PluginLibrary& library) {
    const auto info = library.Info();
    if (!info) return "?";
    // The name is a fixed-size array that need not end in a zero byte, so its whole length is
    // copied and then cut at the first zero. Without one, find gives npos and substr keeps
    // everything.
    std::string name(info->name, sizeof info->name);
    return name.substr(0, name.find('\0'));
}

void PrintColumnList() {
    fxrun::TextTable table({"key", "header", "shows", "default"});
    for (const Column& column : Columns()) {
        table.AddRow({column.key, column.header, column.summary, column.byDefault ? "yes" : "no"});
    }
    table.Print(stdout);
}

// `reference` may be null, when none of the chosen columns needs it; its line is then left out.
void PrintHeader(const harness::GLContext& context, const BenchOptions& options,
                 const harness::PluginLibrary& effect, const harness::PluginLibrary* reference) {
    std::printf("renderer   %s, OpenGL %s\n", context.RendererString().c_str(),
                context.VersionString().c_str());
    std::printf("effect     %s (%s)\n", PluginName(effect).c_str(), effect.Path().c_str());
    if (reference) {
        std::printf("reference  %s (%s)\n", PluginName(*reference).c_str(),
                    reference->Path().c_str());
    }
    // Written as a constant because main sets this variable to 1 before anything is loaded.
    std::string environment = "FX_DEMO_CLOCK=1";
    // Only variables that are set are listed.
    for (const char* variable : kRendererVariables) {
        if (const char* value = std::getenv(variable))
            environment += std::string("  ") + variable + "=" + value;
    }
    std::printf("env        %s\n", environment.c_str());
    std::printf("frames     median wall-clock ms, each frame between two glFinish calls;\n"
                "           the runs of a size take turns frame by frame; %d warm-up\n"
                "           frame(s) per run not measured; time steps 1/30 s; input a\n"
                "           premultiplied RGBA8 figure, output an RGBA8 framebuffer, both\n"
                "           of the row's size\n\n",
                options.warmup);
}

void PrintInstantiation(const std::string& effectName, const FrameSize& viewport,
                        const InstantiationTimes& times) {
    char first[32], second[32];
    std::snprintf(first, sizeof first, "%.1f", times.firstMs);
    std::snprintf(second, sizeof second, "%.1f", times.secondMs);
    std::printf("Instantiate (code 18), %s, %s viewport, one context:\n", effectName.c_str(),
                SizeText(viewport).c_str());
    fxrun::TextTable table({"instance", "ms"});
    table.AlignRight(1);
    table.AddRow({"first", first});
    table.AddRow({"second", second});
    table.Print(stdout, "  ");
    std::printf("\n");
    // Pushes the figures out before the long frame runs start, which matters when stdout is a pipe
    // or a file and therefore buffered.
    std::fflush(stdout);
}

// Works out from the columns which runs and plug-ins are needed, times instantiation, then adds a
// table row per size. Returns 0 only if every run succeeded at every size.
int Run(const BenchOptions& options, const std::vector<const Column*>& columns) {
    const std::vector<const RunSpec*> runs = RunsFor(columns);
    bool needsReference = false, needsAnalysis = false;
    for (const RunSpec* run : runs) {
        needsReference |= run->plugin == PluginRole::kReference;
        needsAnalysis |= run->plugin == PluginRole::kAnalysis;
    }

    // Declared first so it outlives every GL object below.
    std::unique_ptr<harness::GLContext> context = harness::GLContext::Create();
    // The effect is loaded whatever the columns are, since the header and the instantiation
    // figures use it.
    std::unique_ptr<harness::PluginLibrary> effect = Load(options.plugin);
    std::unique_ptr<harness::PluginLibrary> reference;
    // Stays null when no run asks for it, which also tells PrintHeader to leave it out.
    if (needsReference) reference = Load(options.reference);
    std::unique_ptr<harness::PluginLibrary> analysis;
    if (needsAnalysis) analysis = Load(options.analysis);
    PrintHeader(*context, options, *effect, reference.get());

    // Before any frame: a later instance would find programs and caches the
    // frames left behind and would not be a first one.
    const InstantiationTimes instantiation = MeasureInstantiation(*effect, options.sizes.front());
    PrintInstantiation(PluginName(*effect), options.sizes.front(), instantiation);

    std::vector<std::string> headers = {"size", "frames"};
    for (const Column* column : columns) headers.push_back(column->header);
    fxrun::TextTable table(headers);
    // Starts at 1: the size column stays left-aligned, the numbers go to the right.
    for (size_t c = 1; c < headers.size(); ++c) table.AlignRight(c);

    bool allOk = true;
    for (const FrameSize& size : options.sizes) {
        const int frames = FramesAt(options, size);
        const std::vector<uint8_t> picture = media::MakeFigurePicture(size.width, size.height);
        // The input, the target and the swaying pictures belong to this pass of the loop, so one
        // size's textures are gone before the next size allocates its own.
        const harness::Texture input =
            harness::Texture::FromRGBA8(size.width, size.height, picture.data());
        const harness::HostFramebuffer target(size.width, size.height);
        std::vector<harness::Texture> swaying;
        const bool anySwaying = std::any_of(runs.begin(), runs.end(),
                                            [](const RunSpec* run) { return run->swaying; });
        // The moving pictures are made only if some run sways, because each of the kSwayFrames
        // pictures is a full-size texture. They are uploaded ahead of the timing, so no upload
        // falls into a measured frame.
        for (int frame = 0; anySwaying && frame < media::kSwayFrames; ++frame) {
            const std::vector<uint8_t> moved =
                media::MakeSwayingFigurePicture(size.width, size.height, frame);
            swaying.push_back(harness::Texture::FromRGBA8(size.width, size.height, moved.data()));
        }

        std::vector<PluginRun> pluginRuns;
        for (const RunSpec* run : runs) {
            // The effect unless the run names another role. The other two pointers cannot be null
            // here, because the loading above was decided from the same list of runs.
            harness::PluginLibrary* library = effect.get();
            if (run->plugin == PluginRole::kReference) library = reference.get();
            if (run->plugin == PluginRole::kAnalysis) library = analysis.get();
            pluginRuns.push_back({run, library});
        }
        // Progress goes to stderr, so redirected output holds only the results.
        std::fprintf(stderr, "fxbench: %s, %d + %d frames of each run ...\n",
                     SizeText(size).c_str(), options.warmup, frames);
        const SizeResults results =
            MeasureFrames(pluginRuns, input, swaying, target, options.warmup, frames);
        // Failures are reported and remembered for the exit code, but the row is still added and
        // the remaining sizes still run.
        for (const auto& [key, m] : results) {
            if (m.ok) continue;
            allOk = false;
            std::fprintf(stderr, "fxbench: %s %s failed: %s\n", SizeText(size).c_str(),
                         key.c_str(), m.error.c_str());
        }

        std::vector<std::string> row = {SizeText(size), std::to_string(frames)};
        // Every cell function gets all results of the size, so it can relate one run to another,
        // and it also sees the failed ones.
        for (const Column* column : columns) row.push_back(column->cell(results));
        table.AddRow(row);
    }
    table.Print(stdout);
    return allOk ? 0 : 1;
}

}  // namespace

// Exit codes: 0 for success, 1 when a measurement failed, 2 when the command line is wrong. The
// modes are tested in a fixed order, so --help wins over --list-columns, that over --stalls, and
// --stalls over the pass modes.
int main(int argc, char** argv) {
    std::string error;
    const auto options = ParseOptions(std::vector<std::string>(argv + 1, argv + argc), error);
    if (!options) {
        // Usage goes to stderr here and to stdout for --help, where it is the requested output.
        std::fprintf(stderr, "fxbench: %s\n\n", error.c_str());
        PrintUsage(stderr);
        return 2;
    }
    if (options->help) {
        PrintUsage(stdout);
        return 0;
    }
    // Needs no plug-in and no GL context, so it is answered before any setup.
    if (options->listColumns) {
        PrintColumnList();
        return 0;
    }
    // The effect reads the switch once, when it first renders; setting it
    // before anything is loaded makes frame times follow our 1/30 s steps.
    setenv("FX_DEMO_CLOCK", "1", 1);
    // Outside the try blocks because RunStalls catches harness::Error itself. It starts child
    // processes, which inherit the clock variable set above, and at this point the process has no
    // GL context yet.
    if (options->stalls) return RunStalls(*options);
    if (options->passes || options->mainParts) {
        try {
            // With both options given, --passes is the one that runs.
            return options->passes ? RunPassTimes(*options) : RunMainParts(*options);
        } catch (const harness::Error& e) {
            std::fprintf(stderr, "fxbench: %s\n", e.what());
            return 1;
        }
    }
    std::vector<std::string> unknown;
    const std::vector<const Column*> columns = SelectColumns(options->columns, unknown);
    // Only the first unknown key is named. The empty test in the argument keeps front() from being
    // called on an empty vector.
    if (!unknown.empty() || columns.empty()) {
        std::fprintf(stderr, "fxbench: unknown column '%s'; --list-columns shows them\n",
                     unknown.empty() ? "" : unknown.front().c_str());
        return 2;
    }

    // Loading, making the context and instantiation report failure by throwing; failures of single
    // runs come back in the results instead.
    try {
        return Run(*options, columns);
    } catch (const harness::Error& e) {
        std::fprintf(stderr, "fxbench: %s\n", e.what());
        return 1;
    }
}
