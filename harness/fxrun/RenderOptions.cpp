/*
 * Turns a list of arguments into a filled RenderOptions, or throws a usage error naming the bad
 * option or value. The render and preview entry points share ParseOptions, whose two tables map an
 * option name to a handler or to a flag. Handlers check one value at a time in command-line order;
 * rules that tie options together wait until every argument is read. ClassifyOutput then derives
 * the output kind from the name and may rewrite a folder into a frame pattern. SequenceFileName
 * later expands such a pattern for each frame, and both lean on PatternConversion, so they agree
 * on what a valid pattern is.
 */
#include "harness/fxrun/RenderOptions.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>

#include "harness/fxrun/Command.h"
#include "harness/media/PendingFiles.h"
#include "harness/media/VideoReader.h"
#include "harness/os/HostOS.h"

namespace fxrun {

namespace {

// Bounds each side for --size and each number of --sheet-area. Two sides at the limit multiply to
// 268,435,456 pixels, which still fits in 32 bits, as does four bytes for each of them.
constexpr uint32_t kMaxSide = 16384;
constexpr int64_t kMaxFrames = 10'000'000;

[[noreturn]] void Usage(const std::string& message) {
    throw CommandError(kExitUsage, message);
}

std::string Lower(std::string text) {
    // The cast to unsigned char matters: std::tolower is undefined for negative values, which a
    // plain char holds for non-ASCII bytes on many platforms.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Ignores case in `text` only, so `suffix` must be given in lower case: "A.PNG" ends with ".png",
// but nothing ends with ".PNG".
bool EndsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() &&
           Lower(text.substr(text.size() - suffix.size())) == suffix;
}

std::optional<double> ParseNumber(const std::string& text) {
    // strtod skips leading blanks by itself, so " 5" is turned away here to keep the accepted form
    // strict.
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return std::nullopt;
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(text.c_str(), &end);
    // Anything left after the number, as in "5s", fails the first test. strtod also reads "inf"
    // and "nan", which the last test refuses, so callers can compare the result with their limits
    // without thinking of NaN.
    if (*end != '\0' || errno == ERANGE || !std::isfinite(value)) return std::nullopt;
    return value;
}

// Digits alone pass, with no sign, blank or point, so a result is never negative and callers need
// a lower check only to exclude 0. Twelve digits at most keep the value below 10^12, so strtoll
// cannot overflow; leading zeros count towards the twelve.
std::optional<int64_t> ParseCount(const std::string& text) {
    if (text.empty() || text.size() > 12) return std::nullopt;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    return std::strtoll(text.c_str(), nullptr, 10);
}

// The positions of the one %d / %0Nd conversion: [begin, end). Usage error
// for a pattern with none, two, or another conversion.
std::pair<size_t, size_t> PatternConversion(const std::string& pattern) {
    std::optional<std::pair<size_t, size_t>> found;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%') continue;
        // A doubled percent sign is literal text. Skipping its second half keeps "%%d" from being
        // read as a conversion.
        if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
            ++i;
            continue;
        }
        size_t j = i + 1;
        while (j < pattern.size() && std::isdigit(static_cast<unsigned char>(pattern[j]))) ++j;
        // A second conversion is caught by `found` already being set. In "f_%04d.png" the percent
        // sign is at 2 and the d at 5, so the result is [2, 6) and the scan resumes at 6.
        if (j >= pattern.size() || pattern[j] != 'd' || found) {
            Usage("a frame pattern takes exactly one %d or %0Nd (and %% for a percent sign): " +
                  pattern);
        }
        found = std::make_pair(i, j + 1);
        i = j;
    }
    if (!found) Usage("no %d in the frame pattern " + pattern);
    return *found;
}

// Works out outputKind from the name alone, save for asking whether it is a folder. The order of
// the tests matters: a pattern such as "f%04d.png" also ends in .png, so it must be recognised
// before the single-picture case.
void ClassifyOutput(RenderOptions& o) {
    if (o.output.empty()) {
        if (o.contactSheet.empty()) {
            Usage("nothing to write: give -o OUTPUT and/or --contact-sheet FILE");
        }
        // With just a contact sheet wanted, outputKind stays at its default, kNone.
        return;
    }
    const auto separator = [](char c) { return std::strchr(hostos::PathSeparators(), c) != nullptr; };
    if (separator(o.output.back()) || media::IsDirectory(o.output)) {
        // Trailing separators go before the file pattern is added, so "out//" becomes
        // "out/frame_%04d.png". The loop leaves at least one character, which keeps the root
        // folder from turning into an empty name.
        std::string folder = o.output;
        while (folder.size() > 1 && separator(folder.back())) folder.pop_back();
        o.output = folder + "/frame_%04d.png";
        o.outputKind = OutputKind::kPngSequence;
        return;
    }
    if (media::IsSequencePattern(o.output)) {
        // Called for its check alone: a malformed pattern ends in a usage error here, before any
        // frame is rendered.
        PatternConversion(o.output);
        if (!EndsWith(o.output, ".png")) {
            Usage("frame sequences are written as PNG: the pattern must end in .png: " + o.output);
        }
        o.outputKind = OutputKind::kPngSequence;
        return;
    }
    if (EndsWith(o.output, ".png")) {
        o.outputKind = OutputKind::kSinglePng;
        return;
    }
    if (const auto format = media::VideoFormatForPath(o.output)) {
        o.outputKind = OutputKind::kVideo;
        o.videoFormat = *format;
        return;
    }
    Usage("cannot tell what to write from the name " + o.output + ": use a video (" +
          media::SupportedVideoExtensions() +
          "), a PNG pattern like frames/%04d.png, a folder ending in /, or a .png");
}

}  // namespace

std::optional<media::Colour> ParseColour(const std::string& text) {
    static const std::map<std::string, media::Colour> named = {
        {"black", {0, 0, 0}},       {"white", {255, 255, 255}},
        {"gray", {128, 128, 128}},  {"grey", {128, 128, 128}},
    };
    const std::string lower = Lower(text);
    if (const auto it = named.find(lower); it != named.end()) return it->second;
    // The leading # is optional. Without six hex digits after it, the text falls through to the
    // r,g,b form below.
    const std::string hex = !lower.empty() && lower[0] == '#' ? lower.substr(1) : lower;
    if (hex.size() == 6 && hex.find_first_not_of("0123456789abcdef") == std::string::npos) {
        const unsigned long v = std::strtoul(hex.c_str(), nullptr, 16);
        // The conversion to uint8_t keeps the low eight bits of each shift: ff8000 gives 0xff,
        // then 0xff80 cut to 0x80, then 0x00.
        return media::Colour{uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
    }
    int channels[3];
    size_t start = 0;
    for (int c = 0; c < 3; ++c) {
        const size_t comma = text.find(',', start);
        // The first two numbers must be followed by a comma and the third must not, so "1,2" and
        // "1,2,3,4" both fail. For the third, `comma` is npos and substr simply runs to the end of
        // the text.
        if ((c < 2) != (comma != std::string::npos)) return std::nullopt;
        const auto value = ParseCount(text.substr(start, comma - start));
        if (!value || *value > 255) return std::nullopt;
        channels[c] = static_cast<int>(*value);
        start = comma + 1;
    }
    return media::Colour{uint8_t(channels[0]), uint8_t(channels[1]), uint8_t(channels[2])};
}

// With "frame_%04d.png", number 1 gives "frame_0001.png" and number 12345 gives "frame_12345.png",
// since the width is a minimum. A pattern without exactly one conversion throws the same usage
// error as on the command line.
std::string SequenceFileName(const std::string& pattern, int64_t number) {
    const auto [begin, end] = PatternConversion(pattern);
    const std::string spec = pattern.substr(begin, end - begin);  // %0Nd
    char digits[32];
    // Skips the percent sign, so atoi reads 4 from "04d" and 0, meaning no padding, from a bare
    // "d".
    const int width = std::atoi(spec.c_str() + 1);
    // The width is capped at 20, and no 64-bit number needs more than 20 characters, so the text
    // and its terminator fit in `digits`. The pattern itself is never handed to snprintf as a
    // format.
    std::snprintf(digits, sizeof digits, "%0*lld", std::min(width, 20),
                  static_cast<long long>(number));
    std::string name;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (i == begin) {
            name += digits;
            // The loop's own increment then lands on `end`, the first character after the
            // conversion.
            i = end - 1;
        } else if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] == '%') {
            name += '%';
            ++i;
        } else {
            name += pattern[i];
        }
    }
    return name;
}

namespace {

enum class CommandLine { kRender, kPreview };

// Options of render that a live window has no use for.
bool RenderOnly(const std::string& name) {
    for (const char* option : {"--output", "--contact-sheet", "--sheet-frames", "--sheet-area", "--sweep",
                               "--duration", "--progress"}) {
        if (name == option) return true;
    }
    return false;
}

RenderOptions ParseOptions(const std::vector<std::string>& arguments, CommandLine command) {
    const bool preview = command == CommandLine::kPreview;
    const std::string commandName = preview ? "preview" : "render";
    RenderOptions o;
    using Handler = std::function<void(const std::string&)>;
    // The handlers write straight into `o`, so a repeated option replaces the earlier value,
    // except --set, which collects its values in order.
    const std::map<std::string, Handler> valued = {
        {"--output", [&](const std::string& v) { o.output = v; }},
        {"--contact-sheet", [&](const std::string& v) { o.contactSheet = v; }},
        {"--sheet-frames",
         [&](const std::string& v) {
             const auto n = ParseCount(v);
             if (!n || *n < 1 || *n > 100) Usage("--sheet-frames takes 1 to 100, not '" + v + "'");
             o.sheetFrames = static_cast<int>(*n);
         }},
        {"--sheet-area",
         [&](const std::string& v) {
             std::array<uint32_t, 4> area{};
             size_t start = 0;
             for (size_t k = 0; k < 4; ++k) {
                 // The last number runs to the end of the text, so a fifth one, as in
                 // "0,0,64,64,9", leaves "64,9", which ParseCount refuses. X and Y may be 0, but
                 // width and height must be at least 1.
                 const size_t comma = k < 3 ? v.find(',', start) : v.size();
                 const auto n = comma == std::string::npos ? std::nullopt
                                                           : ParseCount(v.substr(start, comma - start));
                 if (!n || *n < (k < 2 ? 0 : 1) || *n > kMaxSide) {
                     Usage("--sheet-area takes X,Y,WIDTH,HEIGHT in output pixels, not '" + v + "'");
                 }
                 area[k] = static_cast<uint32_t>(*n);
                 start = comma + 1;
             }
             o.sheetArea = area;
         }},
        {"--plugin", [&](const std::string& v) { o.plugin = v; }},
        {"--set",
         [&](const std::string& v) {
             const size_t equals = v.find('=');
             if (equals == std::string::npos || equals == 0) {
                 Usage("--set takes NAME=VALUE, not '" + v + "'");
             }
             o.settings.push_back(v);
         }},
        {"--sweep",
         [&](const std::string& v) {
             const size_t equals = v.find('=');
             if (equals == std::string::npos || equals == 0 || equals + 1 == v.size()) {
                 Usage("--sweep takes NAME=V1,V2,..., not '" + v + "'");
             }
             o.sweepName = v.substr(0, equals);
             // A second --sweep replaces the first one whole rather than adding its values to it.
             o.sweepValues.clear();
             size_t start = equals + 1;
             while (true) {
                 const size_t comma = v.find(',', start);
                 // For "speed=1,2" this gives "1" and then "2". A trailing comma leaves an empty
                 // last piece, which is an error and not ignored.
                 const std::string value = v.substr(start, comma - start);
                 if (value.empty()) Usage("--sweep has an empty value in '" + v + "'");
                 o.sweepValues.push_back(value);
                 if (comma == std::string::npos) break;
                 start = comma + 1;
             }
         }},
        {"--size",
         [&](const std::string& v) {
             // Searches a lower-case copy, so 640X360 works too. Without an x the height stays
             // unset and the usage error follows.
             const size_t x = Lower(v).find('x');
             const auto w = ParseCount(v.substr(0, x));
             const auto h = x == std::string::npos ? std::nullopt : ParseCount(v.substr(x + 1));
             if (!w || !h || *w < 1 || *h < 1 || *w > kMaxSide || *h > kMaxSide) {
                 Usage("--size takes WIDTHxHEIGHT, each 1 to " + std::to_string(kMaxSide) +
                       ", not '" + v + "'");
             }
             o.width = static_cast<uint32_t>(*w);
             o.height = static_cast<uint32_t>(*h);
         }},
        {"--fps",
         [&](const std::string& v) {
             const auto rate = media::ParseRational(v);
             if (!rate || !rate->IsPositive() || rate->Value() > 1000.0) {
                 Usage("--fps takes a rate above 0 and up to 1000 (30, 29.97, 30000/1001), not '" +
                       v + "'");
             }
             o.fps = *rate;
         }},
        {"--frames",
         [&](const std::string& v) {
             const auto n = ParseCount(v);
             if (!n || *n < 1 || *n > kMaxFrames) {
                 Usage("--frames takes a whole number from 1 to " + std::to_string(kMaxFrames) +
                       ", not '" + v + "'");
             }
             o.frames = *n;
         }},
        {"--start",
         [&](const std::string& v) {
             const auto s = ParseNumber(v);
             if (!s || *s < 0) Usage("--start takes seconds, 0 or more, not '" + v + "'");
             o.start = *s;
         }},
        {"--duration",
         [&](const std::string& v) {
             const auto s = ParseNumber(v);
             if (!s || *s <= 0) Usage("--duration takes seconds above 0, not '" + v + "'");
             o.duration = *s;
         }},
        {"--bpm",
         [&](const std::string& v) {
             const auto bpm = ParseNumber(v);
             if (!bpm || *bpm <= 0 || *bpm > 1000) Usage("--bpm takes 1 to 1000, not '" + v + "'");
             o.bpm = static_cast<float>(*bpm);
         }},
        {"--record", [&](const std::string& v) { o.output = v; }},
        {"--screenshot",
         [&](const std::string& v) {
             if (!EndsWith(v, ".png")) Usage("--screenshot writes a PNG: its name must end in .png: " + v);
             o.screenshot = v;
         }},
        {"--background",
         [&](const std::string& v) {
             const auto colour = ParseColour(v);
             if (!colour) {
                 Usage("--background takes #rrggbb, r,g,b or black/white/gray, not '" + v + "'");
             }
             o.background = *colour;
         }},
    };
    const std::map<std::string, bool*> flags = {
        {"--overwrite", &o.overwrite}, {"--progress", &o.progress}, {"--quiet", &o.quiet}};

    std::vector<std::string> positional;
    for (size_t i = 0; i < arguments.size(); ++i) {
        std::string name = arguments[i];
        if (name == "-o") name = "--output";
        // A lone "-" and an empty argument count as inputs, not as options.
        if (name.size() < 2 || name[0] != '-' || name == "-") {
            positional.push_back(arguments[i]);
            continue;
        }
        if (name == "--") {
            positional.insert(positional.end(), arguments.begin() + long(i) + 1, arguments.end());
            break;
        }
        std::optional<std::string> inlineValue;
        // Splits at the first equals sign, so "--set=speed=2" becomes --set with the value
        // "speed=2". Short options are left whole.
        if (const size_t equals = name.find('='); equals != std::string::npos && name[1] == '-') {
            inlineValue = name.substr(equals + 1);
            name = name.substr(0, equals);
        }
        const bool previewOnly = name == "--record" || name == "--screenshot";
        // Both commands share one table, so options belonging to the other command are refused
        // here, before the lookup could find them.
        if (preview ? RenderOnly(name) : previewOnly) {
            Usage("unknown option " + name + " (see fxrun help " + commandName + ")");
        }
        if (const auto flag = flags.find(name); flag != flags.end()) {
            if (inlineValue) Usage(name + " takes no value");
            *flag->second = true;
        } else if (const auto option = valued.find(name); option != valued.end()) {
            if (!inlineValue && i + 1 >= arguments.size()) Usage(name + " needs a value");
            // Takes the next argument whatever it looks like, so "--start -1" reaches the handler,
            // which rejects the negative number. The increment keeps the main loop from reading
            // the value again as an input.
            option->second(inlineValue ? *inlineValue : arguments[++i]);
        } else {
            Usage("unknown option " + name + " (see fxrun help " + commandName + ")");
        }
    }
    if (positional.size() > 1) {
        Usage("takes at most one input, got '" + positional[0] + "' and '" + positional[1] +
              "' (the output goes after -o)");
    }
    if (!positional.empty()) o.input = positional[0];
    if (preview) {
        // A preview may write nothing at all, so the output is classified only when given;
        // ClassifyOutput would otherwise complain that there is nothing to write.
        if (!o.output.empty()) ClassifyOutput(o);
        if (!o.screenshot.empty() && o.screenshot == o.output) {
            Usage("the recording and the screenshot are the same file: " + o.output);
        }
        return o;
    }
    if (o.frames && o.duration) Usage("give --frames or --duration, not both");
    if (o.quiet && o.progress) Usage("--quiet and --progress contradict each other");
    if (!o.contactSheet.empty() && !EndsWith(o.contactSheet, ".png")) {
        Usage("the contact sheet is a PNG: its name must end in .png: " + o.contactSheet);
    }
    // Runs before ClassifyOutput, so a sweep reaches it with a contact sheet and no output, and
    // keeps the kind kNone.
    if (!o.sweepName.empty() && (o.contactSheet.empty() || !o.output.empty())) {
        Usage("--sweep writes one contact sheet, a row per value: give --contact-sheet FILE and "
              "no -o");
    }
    if (o.sheetArea && o.sweepName.empty()) Usage("--sheet-area applies to a --sweep's sheet");
    ClassifyOutput(o);
    // Compared as text, after ClassifyOutput has turned a folder into its pattern.
    if (!o.contactSheet.empty() && o.contactSheet == o.output) {
        Usage("the output and the contact sheet are the same file: " + o.output);
    }
    return o;
}

}  // namespace

RenderOptions ParseRenderOptions(const std::vector<std::string>& arguments) {
    return ParseOptions(arguments, CommandLine::kRender);
}

RenderOptions ParsePreviewOptions(const std::vector<std::string>& arguments) {
    return ParseOptions(arguments, CommandLine::kPreview);
}

}  // namespace fxrun
