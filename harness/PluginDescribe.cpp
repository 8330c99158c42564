// The describe sequence a host runs once after loading a plug-in, built on
// PluginLibrary's one-call wrappers: what each answer means, what a missing
// one costs, and the warnings a plug-in author reads.
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "harness/Error.h"
#include "harness/PluginLibrary.h"

namespace harness {

namespace {

// Upper bounds on counts a plug-in reports, so a garbage answer cannot make
// the describe loop run for hours. Far above anything a real plug-in has.
constexpr uint32_t kMaxParameters = 4096;
constexpr uint32_t kMaxElements = 4096;

// Calls failing for some parameters are reported once per code, not once
// per parameter, so a plug-in missing one opcode gives one line.
using CallFailures = std::map<std::string, std::vector<uint32_t>>;

// Code 0; without the record there is nothing to describe. The id and the
// name are fixed-size fields that a full one leaves without a NUL, so each
// is read by its size.
void ReadInfo(const PluginLibrary& library, PluginDescription& d) {
    const std::optional<FFPluginInfo> info = library.Info();
    if (!info) throw Error("the plug-in gave no info record (code 0 failed)");
    d.info = *info;
    d.uniqueId = TrimmedField(info->uniqueId, sizeof info->uniqueId);
    d.name = TrimmedField(info->name, sizeof info->name);
    d.apiMajor = info->apiMajorVersion;
    d.apiMinor = info->apiMinorVersion;
    d.pluginType = info->pluginType;
    if (d.apiMajor != 2) {
        d.warnings.push_back("reports API version " + std::to_string(d.apiMajor) + "." +
                             std::to_string(d.apiMinor) + ", not 2.x");
    }
}

// Code 13.
void ReadExtendedInfo(const PluginLibrary& library, PluginDescription& d) {
    const auto extended = library.ExtendedInfo();
    if (!extended) {
        d.warnings.push_back("no extended info record (code 13 failed)");
        return;
    }
    d.hasExtendedInfo = true;
    d.pluginMajor = extended->pluginMajorVersion;
    d.pluginMinor = extended->pluginMinorVersion;
    if (extended->description) d.description = std::string(extended->description, strnlen(extended->description, 4096));
    if (extended->about) d.about = std::string(extended->about, strnlen(extended->about, 4096));
}

// Code 10: set time, top-left textures and the input counts.
void ReadCapabilities(const PluginLibrary& library, PluginDescription& d) {
    d.supportsSetTime = library.Capability(ffgl::kCapSetTime).value_or(ffgl::kFalse) == ffgl::kTrue;
    d.supportsTopLeft =
        library.Capability(ffgl::kCapTopLeftTextureOrientation).value_or(ffgl::kFalse) == ffgl::kTrue;
    d.minInputs = library.Capability(ffgl::kCapMinimumInputFrames);
    d.maxInputs = library.Capability(ffgl::kCapMaximumInputFrames);
    if (!d.minInputs) d.warnings.push_back("no minimum input count (code 10, cap 10 failed)");
    if (!d.maxInputs) d.warnings.push_back("no maximum input count (code 10, cap 11 failed)");
    if (d.minInputs && d.maxInputs && *d.minInputs > *d.maxInputs) {
        d.warnings.push_back("minimum input count " + std::to_string(*d.minInputs) +
                             " exceeds the maximum " + std::to_string(*d.maxInputs));
    }
}

// Code 4, as many as will be described: none when it fails, at most
// kMaxParameters.
uint32_t ParameterCount(const PluginLibrary& library, std::vector<std::string>& warnings) {
    const std::optional<uint32_t> count = library.NumParameters();
    if (!count) {
        warnings.push_back("no parameter count (code 4 failed)");
        return 0;
    }
    if (*count > kMaxParameters) {
        warnings.push_back("reports " + std::to_string(*count) + " parameters; described only " +
                           std::to_string(kMaxParameters));
        return kMaxParameters;
    }
    return *count;
}

// Code 6: a string for text and file parameters, a float for the rest.
void ReadDefault(const PluginLibrary& library, ParameterDescription& p, CallFailures& failures) {
    if (IsStringParameterType(p.type)) {
        if (auto text = library.ParameterDefaultText(p.index)) {
            p.defaultText = *text;
        } else {
            failures["code 6 (default)"].push_back(p.index);
        }
    } else if (auto value = library.ParameterDefault(p.index)) {
        p.defaultValue = *value;
    } else {
        failures["code 6 (default)"].push_back(p.index);
    }
}

// Codes 35 and 36 for one option; a missing value stands in as its index.
OptionElement ReadOptionElement(const PluginLibrary& library, uint32_t index, uint32_t e,
                                CallFailures& failures) {
    OptionElement element;
    if (auto name = library.ParameterElementName(index, e)) {
        element.name = *name;
    } else {
        failures["code 35 (option name)"].push_back(index);
    }
    if (auto value = library.ParameterElementValue(index, e)) {
        element.value = *value;
    } else {
        failures["code 36 (option value)"].push_back(index);
        element.value = static_cast<float>(e);
    }
    return element;
}

// Code 31, then each option, then whether the default is one of them.
void ReadOptions(const PluginLibrary& library, ParameterDescription& p, std::vector<std::string>& warnings,
                 CallFailures& failures) {
    const uint32_t i = p.index;
    std::optional<uint32_t> elements = library.NumParameterElements(i);
    if (!elements) {
        failures["code 31 (option count)"].push_back(i);
    } else if (*elements > kMaxElements) {
        warnings.push_back("parameter " + std::to_string(i) + " reports " + std::to_string(*elements) +
                           " options; described only " + std::to_string(kMaxElements));
        elements = kMaxElements;
    }
    for (uint32_t e = 0; e < elements.value_or(0); ++e) {
        p.elements.push_back(ReadOptionElement(library, i, e, failures));
    }
    bool defaultMatches = p.elements.empty();
    for (const OptionElement& element : p.elements) {
        defaultMatches = defaultMatches || element.value == p.defaultValue;
    }
    if (!defaultMatches) {
        char value[32];
        std::snprintf(value, sizeof value, "%g", static_cast<double>(p.defaultValue));
        warnings.push_back("parameter " + std::to_string(i) + " default " + value +
                           " is the value of none of its options");
    }
}

// Codes 5, 15, 6, 41, 31/35/36 for options, 45 and 51, in that order.
ParameterDescription ReadParameter(const PluginLibrary& library, uint32_t i,
                                   std::vector<std::string>& warnings, CallFailures& failures) {
    ParameterDescription p;
    p.index = i;
    if (auto name = library.ParameterName(i)) {
        p.name = *name;
    } else {
        failures["code 5 (name)"].push_back(i);
    }
    if (auto type = library.ParameterType(i)) {
        p.type = *type;
    } else {
        failures["code 15 (type)"].push_back(i);
        p.type = ffgl::kFail;  // shows as an unknown type rather than a guessed one
    }
    ReadDefault(library, p, failures);
    p.range = library.ParameterRange(i);
    if (!p.range && (p.type == ffgl::kTypeStandard || p.type == ffgl::kTypeInteger)) {
        failures["code 41 (range)"].push_back(i);
    }
    if (p.type == ffgl::kTypeOption) ReadOptions(library, p, warnings, failures);
    p.visible = library.ParameterVisible(i);
    if (!p.visible) failures["code 45 (visibility)"].push_back(i);
    p.displayName = library.ParameterDisplayName(i).value_or(std::string());
    return p;
}

// One line per failed code, naming the first few parameters.
void WarnOfFailures(const CallFailures& failures, uint32_t count, std::vector<std::string>& warnings) {
    for (const auto& [what, indices] : failures) {
        // An index appears once per failed element; list each parameter once.
        std::vector<uint32_t> unique;
        for (uint32_t index : indices) {
            if (unique.empty() || unique.back() != index) unique.push_back(index);
        }
        std::string list;
        for (size_t k = 0; k < unique.size() && k < 8; ++k) {
            list += (k ? ", " : "") + std::to_string(unique[k]);
        }
        if (unique.size() > 8) list += ", ...";
        warnings.push_back(what + " failed for " + std::to_string(unique.size()) + " of " +
                           std::to_string(count) + " parameters (" + list + ")");
    }
}

}  // namespace

PluginDescription PluginLibrary::Describe() const {
    PluginDescription d;
    ReadInfo(*this, d);
    ReadExtendedInfo(*this, d);
    ReadCapabilities(*this, d);
    const uint32_t count = ParameterCount(*this, d.warnings);
    CallFailures failures;
    for (uint32_t i = 0; i < count; ++i) {
        d.parameters.push_back(ReadParameter(*this, i, d.warnings, failures));
    }
    WarnOfFailures(failures, count, d.warnings);
    return d;
}

}  // namespace harness
