/*
 * Turns the command line into a BenchOptions and prints the help text. ParseOptions walks the
 * arguments once over a struct that starts with the defaults and stops at the first mistake.
 * Lists, counts and sizes go through small helpers; those for counts and sizes answer bad text
 * with an empty optional, and ParseOptions words the message. Plug-in paths and column keys are
 * stored unchecked, so a wrong one only shows when it is used. FramesAt and SizeText work on the
 * finished options.
 */
#include "bench/fxbench/BenchOptions.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace fxbench {

namespace {

// The pixel count up to which a size gets the full number of frames: 2,073,600.
constexpr double kFullHdPixels = 1920.0 * 1080.0;
constexpr int kFewestFrames = 3;

// Splits at commas and drops empty items, so "a,,b," gives a and b, and an empty text gives an
// empty list.
std::vector<std::string> SplitList(const std::string& text) {
    std::vector<std::string> items;
    size_t start = 0;
    // The bound is inclusive, yet the loop ends: without a further comma the item runs to
    // text.size(), and start then becomes size + 1.
    while (start <= text.size()) {
        const size_t comma = std::min(text.find(',', start), text.size());
        if (comma > start) items.push_back(text.substr(start, comma - start));
        start = comma + 1;
    }
    return items;
}

// Accepts a whole number from `lowest` to 100000. The range check also catches overflow, because
// strtol then returns the largest or smallest long, and the bound makes the cast to int lossless.
std::optional<int> ParseCount(const std::string& text, int lowest) {
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    // strtol leaves `end` at the first character it did not use, so "20x" stops at the x and is
    // refused, as is "abc", where nothing is used.
    if (text.empty() || *end != '\0' || value < lowest || value > 100000) return std::nullopt;
    return static_cast<int>(value);
}

// Reads WIDTHxHEIGHT, each side from 1 to 16384.
std::optional<FrameSize> ParseSize(const std::string& text) {
    unsigned width = 0, height = 0;
    char tail = 0;
    // The trailing %c is there to catch leftovers: "1280x720" fills two fields and passes,
    // "1280x720p" fills three and "1280" only one, and both are refused.
    if (std::sscanf(text.c_str(), "%ux%u%c", &width, &height, &tail) != 2) return std::nullopt;
    if (width == 0 || height == 0 || width > 16384 || height > 16384) return std::nullopt;
    return FrameSize{width, height};
}

}  // namespace

std::string SizeText(const FrameSize& size) {
    return std::to_string(size.width) + "x" + std::to_string(size.height);
}

// Scales by the ratio of pixel counts. With 20 frames, 3840x2160 has four times the pixels of
// 1920x1080, so it gets 20 / 4 = 5.
int FramesAt(const BenchOptions& options, const FrameSize& size) {
    const double pixels = static_cast<double>(size.width) * size.height;
    if (pixels <= kFullHdPixels) return options.frames;
    const int scaled = static_cast<int>(std::lround(options.frames * kFullHdPixels / pixels));
    // The inner max lifts a small result to 3; the outer min keeps that lift from exceeding the
    // request, so --frames 2 stays at 2 at 3840x2160.
    return std::min(options.frames, std::max(kFewestFrames, scaled));
}

// Flags without a value are handled first and skip the rest of the loop body; whatever gets past
// them takes the next argument as its value. When an option is repeated, the last one wins.
std::optional<BenchOptions> ParseOptions(const std::vector<std::string>& arguments,
                                         std::string& error) {
    BenchOptions options;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& flag = arguments[i];
        if (flag == "--help" || flag == "-h") {
            // Parsing goes on after --help, so a mistake later on the line is still reported as an
            // error.
            options.help = true;
            continue;
        }
        if (flag == "--list-columns") {
            options.listColumns = true;
            continue;
        }
        if (flag == "--passes") {
            options.passes = true;
            continue;
        }
        if (flag == "--main-parts") {
            options.mainParts = true;
            continue;
        }
        if (flag == "--stalls" || flag == "--stalls-here") {
            options.stalls = true;
            // Assigned rather than only switched on, so a later --stalls takes back an earlier
            // --stalls-here.
            options.stallsHere = flag == "--stalls-here";
            continue;
        }
        // Must come before the value is read, as the last argument has nothing after it. The rfind
        // call with position 0 tests whether the text starts with "--".
        if (i + 1 >= arguments.size()) {
            error = flag.rfind("--", 0) == 0 ? flag + " needs a value" : "unknown argument " + flag;
            return std::nullopt;
        }
        // Moves the index past the value, so the loop does not take it for a flag. The value is
        // used even if it starts with dashes.
        const std::string& value = arguments[++i];
        if (flag == "--frames" || flag == "--warmup") {
            const auto count = ParseCount(value, 1);
            if (!count) {
                error = flag + " wants a whole number from 1, got '" + value + "'";
                return std::nullopt;
            }
            (flag == "--frames" ? options.frames : options.warmup) = *count;
        } else if (flag == "--sizes") {
            // The list replaces the default sizes instead of adding to them.
            options.sizes.clear();
            for (const std::string& item : SplitList(value)) {
                const auto size = ParseSize(item);
                if (!size) {
                    error = "--sizes wants WIDTHxHEIGHT items separated by commas, got '" +
                            item + "'";
                    return std::nullopt;
                }
                options.sizes.push_back(*size);
            }
            // A value such as "," leaves no items. Refusing it keeps `sizes` non-empty, which
            // callers of sizes.front() depend on.
            if (options.sizes.empty()) {
                error = "--sizes needs at least one size";
                return std::nullopt;
            }
        } else if (flag == "--plugin") {
            options.plugin = value;
        } else if (flag == "--reference") {
            options.reference = value;
        } else if (flag == "--analysis") {
            options.analysis = value;
        } else if (flag == "--columns") {
            // An empty list here means the same as not giving the option: the default columns.
            options.columns = SplitList(value);
        } else {
            error = "unknown option " + flag;
            return std::nullopt;
        }
    }
    return options;
}

// The two %d are filled from a default-constructed BenchOptions, so the numbers shown follow the
// struct. The text is a printf format, so a literal percent sign has to be doubled.
void PrintUsage(std::FILE* out) {
    const BenchOptions defaults;
    std::fprintf(out,
                 "Usage: fxbench [options]\n"
                 "\n"
                 "Median wall-clock time per frame (each frame bracketed by glFinish) of an\n"
                 "effect at its defaults and with Studio_3D = 1, against a passthrough\n"
                 "plug-in, at several output sizes; and the time to make a first and a second\n"
                 "instance of the effect in one context.\n"
                 "\n"
                 "Options:\n"
                 "  --frames N         measured frames per run up to 1920x1080 (default %d);\n"
                 "                     larger sizes measure fewer in proportion, at least 3\n"
                 "  --warmup N         unmeasured frames before them (default %d, at least 1:\n"
                 "                     the first frame JIT-compiles the shaders)\n"
                 "  --sizes LIST       output sizes, e.g. 1280x720,1920x1080 (default\n"
                 "                     1280x720,1920x1080,3840x2160)\n"
                 "  --plugin PATH      the effect (default: Wuq_Ghostweave of this build)\n"
                 "  --reference PATH   the passthrough plug-in (default: Passthrough of this\n"
                 "                     build)\n"
                 "  --analysis PATH    the framework showing its input, for the analysis\n"
                 "                     column (default: AnalysisOnly of this build)\n"
                 "  --columns LIST     table columns by key, in order (see --list-columns)\n"
                 "  --list-columns     print the column keys and exit\n"
                 "  --passes           instead of the table: where a Ghostweave frame's time\n"
                 "                     goes, pass by pass, and the framework's overhead\n"
                 "  --main-parts       instead of the table: what each part of Ghostweave's\n"
                 "                     main pass costs (the pass with the part left out)\n"
                 "  --stalls           instead of the table: instantiation, the first frame\n"
                 "                     and the frames that turn on Material Auto, Motion_Mode\n"
                 "                     Motion and Render_Scale 75%%, against steady frames,\n"
                 "                     on an empty and a warm driver shader cache (first\n"
                 "                     size of --sizes; default 1280x720)\n"
                 "  --help             this text\n",
                 defaults.frames, defaults.warmup);
}

}  // namespace fxbench
