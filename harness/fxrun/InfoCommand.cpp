// fxrun info: what a host learns about a plug-in before it makes an
// instance, laid out for a person to read.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "harness/PluginDescription.h"
#include "harness/fxrun/Command.h"
#include "harness/fxrun/PluginSession.h"
#include "harness/fxrun/TextTable.h"
#include "harness/validate/Report.h"
#include "harness/os/HostOS.h"
#include "harness/validate/WindowsDll.h"

namespace fxrun {

namespace {

// Plug-in strings are not to be trusted with a terminal: control bytes
// become '?'. Bytes from 0x80 up pass, so UTF-8 names stay readable.
std::string Printable(const std::string& text) {
    std::string out;
    // The loop variable is unsigned so that bytes from 0x80 up compare as 128 to 255; as a signed
    // char they would be negative and fall below 0x20. Tabs and newlines become '?' too, which
    // keeps a value on one line and a table row whole: "a\nb" prints as "a?b".
    for (unsigned char c : text) out += (c < 0x20 || c == 0x7F) ? '?' : static_cast<char>(c);
    return out;
}

// The 4 id bytes are binary in principle; anything unprintable is escaped.
std::string EscapedId(const char (&id)[4]) {
    std::string out;
    // The id has no terminating zero, so exactly the four array bytes are walked. The bytes 'A',
    // 'B', 0x01, 'C' come out as AB\x01C.
    for (unsigned char c : id) {
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            out += escaped;
        }
    }
    return out;
}

// For people: %g keeps six significant digits and drops trailing zeros, so 0.5 prints as 0.5 and
// 0.123456789 as 0.123457. NaN and the infinities are spelt out first, because the C library's own
// text for them varies.
std::string Number(float value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    char text[32];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
    return text;
}

// Compares exactly, without a tolerance, so NaN matches nothing. When two options share a value
// the first one wins. The pointer goes into p.elements and is good only as long as `p` is.
const harness::OptionElement* OptionWithValue(const harness::ParameterDescription& p, float value) {
    for (const auto& element : p.elements) {
        if (element.value == value) return &element;
    }
    return nullptr;
}

// Text defaults are quoted so that an empty one shows as "" and not as a blank cell.
std::string DefaultCell(const harness::ParameterDescription& p) {
    switch (p.type) {
    case ffgl::kTypeText:
    case ffgl::kTypeFile: return "\"" + Printable(p.defaultText) + "\"";
    case ffgl::kTypeBoolean:
    case ffgl::kTypeEvent:
        // Only exactly 0 and 1 are worded as a switch; a default of 0.5 is printed as 0.5, not
        // rounded to on or off.
        if (p.defaultValue == 0.0f) return "off";
        if (p.defaultValue == 1.0f) return "on";
        return Number(p.defaultValue);
    case ffgl::kTypeOption:
        if (const auto* element = OptionWithValue(p, p.defaultValue)) {
            return Printable(element->name);
        }
        // A default that matches no option is shown as its bare number, so the reader can see that
        // it has no label.
        return Number(p.defaultValue);
    default: return Number(p.defaultValue);
    }
}

// Options are listed with their values, because the values need not be the positions: labels Add
// and Multiply with values 0 and 5 give "Add=0, Multiply=5". Switches and texts have no range and
// get "-", while "?" marks a numeric parameter whose range is not known.
std::string RangeCell(const harness::ParameterDescription& p) {
    switch (p.type) {
    case ffgl::kTypeOption: {
        std::string list;
        for (const auto& element : p.elements) {
            if (!list.empty()) list += ", ";
            list += Printable(element.name) + "=" + Number(element.value);
        }
        return list.empty() ? "(no options)" : list;
    }
    case ffgl::kTypeBoolean:
    case ffgl::kTypeEvent:
    case ffgl::kTypeText:
    case ffgl::kTypeFile: return "-";
    default:
        if (!p.range) return "?";
        return Number(p.range->min) + " .. " + Number(p.range->max);
    }
}

std::string YesNo(bool value) {
    return value ? "yes" : "no";
}

void PrintIdentity(const harness::PluginDescription& d, const harness::PluginLibrary& library) {
    const auto field = [&](const std::string& name, const std::string& value) {
        std::printf("%-14s%s\n", name.c_str(), value.c_str());
    };
    field("Plug-in", Printable(library.Path()));
    field("Name", Printable(d.name));
    field("Unique id", EscapedId(d.info.uniqueId));
    field("Type", harness::PluginTypeName(d.pluginType));
    field("API version", std::to_string(d.apiMajor) + "." + std::to_string(d.apiMinor));
    // The plug-in's own version counts only when the extended info was there; otherwise the
    // numbers are not shown at all.
    field("Version", d.hasExtendedInfo
                         ? std::to_string(d.pluginMajor) + "." + std::to_string(d.pluginMinor)
                         : "unknown");
    const auto count = [](const std::optional<uint32_t>& n) {
        return n ? std::to_string(*n) : std::string("?");
    };
    // The first test is needed because two empty optionals compare equal. Limits 1 and 1 print
    // "1", 1 and 2 print "1 to 2", an unknown minimum with maximum 2 prints "? to 2", and two
    // unknowns print "? to ?".
    field("Inputs", d.minInputs && d.minInputs == d.maxInputs
                        ? count(d.minInputs)
                        : count(d.minInputs) + " to " + count(d.maxInputs));
    field("Set time", YesNo(d.supportsSetTime));
    field("Top-left", YesNo(d.supportsTopLeft));
    field("Log callback", library.ExportsSetLogCallback() ? "exported" : "not exported");
    if (!d.description.empty()) field("Description", Printable(d.description));
    if (!d.about.empty()) field("About", Printable(d.about));
}

void PrintParameters(const harness::PluginDescription& d) {
    std::printf("\nParameters (%zu)\n", d.parameters.size());
    // The heading with its zero count is already out by now; only the empty table is left off.
    if (d.parameters.empty()) return;
    TextTable table({"#", "Name", "Display name", "Type", "Default", "Visible", "Range / options"});
    table.AlignRight(0);
    for (const auto& p : d.parameters) {
        // The cells have to keep the order of the headings above. Visibility is optional, so "?"
        // stands for a plug-in that gave no answer, as opposed to "no".
        table.AddRow({
            std::to_string(p.index),
            Printable(p.name),
            p.displayName.empty() ? "-" : Printable(p.displayName),
            harness::ParameterTypeName(p.type),
            DefaultCell(p),
            p.visible ? YesNo(*p.visible) : "?",
            RangeCell(p),
        });
    }
    table.Print(stdout, "  ");
}

std::string VersionText(const uint16_t (&parts)[4]) {
    return std::to_string(parts[0]) + "." + std::to_string(parts[1]) + "." + std::to_string(parts[2]) +
           "." + std::to_string(parts[3]);
}

// A Windows DLL is read, not run: what Explorer's file properties show,
// and whether a host would see a plug-in in it.
int PrintWindowsDll(const std::string& path) {
    const validate::PeImage image = validate::ReadPeImage(path);
    // The reader reports failure through a string, which becomes the exit code for a file that
    // cannot be loaded.
    if (!image.error.empty()) throw CommandError(kExitNotLoadable, path + ": " + image.error);
    const auto field = [](const std::string& name, const std::string& value) {
        std::printf("%-18s%s\n", name.c_str(), value.c_str());
    };
    field("Plug-in", Printable(path));
    field("Format", std::string(image.pe32Plus ? "PE32+" : "PE32") + (image.isDll ? " DLL" : " executable") +
                        (image.machine == 0x8664 ? ", x86-64" : ", not x86-64"));
    // The name has to match exactly, capitals included.
    const bool plugMain = std::find(image.exports.begin(), image.exports.end(), "plugMain") != image.exports.end();
    field("plugMain", plugMain ? "exported" : "not exported");
    if (!image.version.present) {
        field("Version resource", "none");
    } else {
        field("File version", VersionText(image.version.file));
        field("Product version", VersionText(image.version.product));
        // Keys come out of the file just as the values do, so both go through Printable.
        for (const auto& [key, value] : image.version.strings) field(Printable(key), Printable(value));
    }
    std::printf("\n(read from the file without running it)\n");
    std::fflush(stdout);
    return kExitOk;
}

// JSON has no NaN or infinity, hence null. Nine significant digits are enough to read back the
// same float: 0.1f is written as 0.100000001.
std::string JsonNumber(float value) {
    if (!std::isfinite(value)) return "null";
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
    return text;
}

// The same answers for scripts: the user guide's parameter table and its
// pictures are checked against and made from this.
void PrintJson(const harness::PluginDescription& d) {
    using validate::JsonText;
    // JsonText has to supply the quotes, since none are added around a value here. Without
    // extended info the version is a bare null, not a string.
    std::string j = "{\n  \"name\": " + JsonText(d.name) + ",\n  \"id\": " + JsonText(d.uniqueId) +
                    ",\n  \"type\": " + JsonText(harness::PluginTypeName(d.pluginType)) +
                    ",\n  \"api\": " + JsonText(std::to_string(d.apiMajor) + "." + std::to_string(d.apiMinor)) +
                    ",\n  \"version\": " +
                    (d.hasExtendedInfo ? JsonText(std::to_string(d.pluginMajor) + "." + std::to_string(d.pluginMinor))
                                       : std::string("null")) +
                    ",\n  \"parameters\": [";
    for (size_t i = 0; i < d.parameters.size(); ++i) {
        const auto& p = d.parameters[i];
        // The comma goes before each entry but the first, because JSON allows none after the last.
        j += std::string(i ? "," : "") + "\n    {\"index\": " + std::to_string(p.index) +
             ", \"name\": " + JsonText(p.name) + ", \"displayName\": " + JsonText(p.displayName) +
             ", \"type\": " + JsonText(harness::ParameterTypeName(p.type)) + ", \"default\": " +
             (harness::IsStringParameterType(p.type) ? JsonText(p.defaultText) : JsonNumber(p.defaultValue));
        // These two keys are absent when the range is unknown, so a script must not count on them.
        if (p.range) j += ", \"min\": " + JsonNumber(p.range->min) + ", \"max\": " + JsonNumber(p.range->max);
        if (p.type == ffgl::kTypeOption) {
            // An option parameter without elements still gets its key, with an empty list.
            j += ", \"options\": [";
            for (size_t e = 0; e < p.elements.size(); ++e) {
                j += std::string(e ? ", " : "") + "{\"label\": " + JsonText(p.elements[e].name) +
                     ", \"value\": " + JsonNumber(p.elements[e].value) + "}";
            }
            j += "]";
        }
        j += "}";
    }
    j += "\n  ]\n}\n";
    // Written with fputs because the text may hold a '%', which printf would take as a format.
    std::fputs(j.c_str(), stdout);
}

}  // namespace

// Sorts the arguments first, then chooses between reading a Windows file and loading the plug-in,
// so a bad command line fails before any plug-in is opened.
int RunInfo(const std::vector<std::string>& arguments) {
    std::vector<std::string> paths;
    bool json = false;
    for (const std::string& argument : arguments) {
        if (argument == "--json") {
            json = true;
        } else if (argument.empty() || argument[0] == '-') {
            throw CommandError(kExitUsage, "unknown option '" + argument + "' (fxrun info [--json] <plugin>)");
        } else {
            paths.push_back(argument);
        }
    }
    if (paths.size() != 1) throw CommandError(kExitUsage, "expects exactly one plug-in path (fxrun info [--json] <plugin>)");
    // Both halves matter: a host that can load Windows plug-ins takes the normal route below, even
    // for a DLL.
    if (!hostos::LoadsWindowsPlugins() && validate::IsWindowsExecutable(paths[0])) {
        if (json) throw CommandError(kExitUsage, "--json describes plug-ins fxrun can load; a Windows DLL is only read");
        return PrintWindowsDll(paths[0]);
    }
    PluginSession session(paths[0], GLNeed::kOptional);
    const harness::PluginDescription d = session.Library().Describe();
    if (json) {
        PrintJson(d);
        std::fflush(stdout);
        return kExitOk;
    }
    PrintIdentity(d, session.Library());
    PrintParameters(d);
    // Warnings belong to the text form only; the JSON branch has returned without them.
    if (!d.warnings.empty()) {
        std::printf("\nWarnings (%zu)\n", d.warnings.size());
        for (const std::string& warning : d.warnings) std::printf("  %s\n", Printable(warning).c_str());
    }
    std::fflush(stdout);
    return kExitOk;
}

}  // namespace fxrun
