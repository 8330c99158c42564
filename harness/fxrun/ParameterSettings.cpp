/*
 * Turns name=value texts into parameter indexes with values ready to hand to a plug-in.
 * ResolveSettings splits each text, FindParameter picks the parameter, and the parameter's type
 * decides which converter reads the value. Every refusal goes through Bad, which throws, so a
 * caller gets the complete list or none of it.
 */
#include "harness/fxrun/ParameterSettings.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "harness/fxrun/Command.h"

namespace fxrun {

namespace {

// Being noreturn lets OptionValue and SwitchValue end in a call to this without a return
// statement.
[[noreturn]] void Bad(const std::string& message) {
    throw CommandError(kExitBadParameter, message);
}

// Lower case, with '_' and '-' read as spaces: "Motion_Mode" = "motion mode".
std::string Loose(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        out += (c == '_' || c == '-') ? ' ' : static_cast<char>(std::tolower(c));
    }
    return out;
}

std::string Number(float value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
    return text;
}

std::string ParameterList(const harness::PluginDescription& plugin) {
    std::string list;
    for (const auto& p : plugin.parameters) {
        if (!list.empty()) list += ", ";
        list += p.name;
    }
    return list.empty() ? "(none)" : list;
}

// Tries the exact name, then the exact display name, then a loose match on either. With parameters
// "Motion_Mode" and "motion mode", giving "motion mode" picks the second at once, while
// "MOTION-MODE" fits both and is refused as ambiguous. The reference points into plugin, which
// must outlive it.
const harness::ParameterDescription& FindParameter(const harness::PluginDescription& plugin,
                                                   const std::string& name) {
    for (const auto& p : plugin.parameters) {
        if (p.name == name) return p;
    }
    for (const auto& p : plugin.parameters) {
        if (!p.displayName.empty() && p.displayName == name) return p;
    }
    const harness::ParameterDescription* match = nullptr;
    for (const auto& p : plugin.parameters) {
        if (Loose(p.name) == Loose(name) ||
            (!p.displayName.empty() && Loose(p.displayName) == Loose(name))) {
            if (match && match != &p) {
                Bad("'" + name + "' could be " + match->name + " or " + p.name +
                    "; give the exact name");
            }
            match = &p;
        }
    }
    if (!match) {
        Bad("no parameter named '" + name + "' in " + plugin.name + "; parameters: " +
            ParameterList(plugin));
    }
    return *match;
}

std::optional<float> ParseFloat(const std::string& text) {
    // strtof would skip leading white space, so that is refused first.
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return std::nullopt;
    char* end = nullptr;
    errno = 0;
    const float value = std::strtof(text.c_str(), &end);
    // The whole text must be used up, so "0.5x" fails. The finite test is needed because strtof
    // accepts "nan" and "inf" as numbers.
    if (*end != '\0' || errno == ERANGE || !std::isfinite(value)) return std::nullopt;
    return value;
}

// Exact labels come first, then loose ones, then the position. With labels "2", "4" and "8", the
// value 2 picks the first option by its label, while 1 matches no label and picks the second by
// position.
float OptionValue(const harness::ParameterDescription& p, const std::string& value) {
    for (const auto& e : p.elements) {
        if (e.name == value) return e.value;
    }
    for (const auto& e : p.elements) {
        if (Loose(e.name) == Loose(value)) return e.value;
    }
    // An index is the element's position; labels that are numbers won above.
    char* end = nullptr;
    const long index = std::strtol(value.c_str(), &end, 10);
    // strtol returns 0 for an empty text, so without the first test an empty value would pick
    // option 0. A number too big for long is clamped to its limit and fails the range test.
    if (!value.empty() && *end == '\0' && index >= 0 && index < long(p.elements.size())) {
        return p.elements[size_t(index)].value;
    }
    std::string labels;
    for (const auto& e : p.elements) labels += (labels.empty() ? "" : ", ") + e.name;
    Bad(p.name + " has no option '" + value + "'; options: " + labels + " (or their index 0 to " +
        std::to_string(p.elements.empty() ? 0 : p.elements.size() - 1) + ")");
}

// Loose makes "ON" and "True" work, but the value must still be one of these words: "1.0" is
// refused.
float SwitchValue(const harness::ParameterDescription& p, const std::string& value) {
    const std::string v = Loose(value);
    if (v == "on" || v == "true" || v == "yes" || v == "1") return 1.0f;
    if (v == "off" || v == "false" || v == "no" || v == "0") return 0.0f;
    Bad(p.name + " is a switch: give on or off, not '" + value + "'");
}

float RangedValue(const harness::ParameterDescription& p, const std::string& value) {
    const std::string range =
        p.range ? Number(p.range->min) + " .. " + Number(p.range->max) : std::string();
    const auto number = ParseFloat(value);
    if (!number) {
        Bad(p.name + "=" + value + ": not a number" +
            (range.empty() ? "" : " (range " + range + ")"));
    }
    // Both ends of the range are allowed. Without a range, any finite number passes.
    if (p.range && (*number < p.range->min || *number > p.range->max)) {
        Bad(p.name + "=" + value + " is out of range " + range);
    }
    return *number;
}

}  // namespace

std::vector<ParameterSetting> ResolveSettings(const harness::PluginDescription& plugin,
                                              const std::vector<std::string>& assignments) {
    std::vector<ParameterSetting> settings;
    for (const std::string& assignment : assignments) {
        // Only the first '=' splits, so a text value may contain more: "Title=a=b" gives the name
        // Title and the value "a=b".
        const size_t equals = assignment.find('=');
        const std::string name = assignment.substr(0, equals);
        const std::string value = assignment.substr(equals + 1);
        const harness::ParameterDescription& p = FindParameter(plugin, name);
        ParameterSetting s;
        s.index = p.index;
        // Kept whole because MakeInstance quotes it when the plug-in refuses the value.
        s.assignment = assignment;
        if (harness::IsStringParameterType(p.type)) {
            s.isText = true;
            s.text = value;
        } else if (p.type == ffgl::kTypeOption && !p.elements.empty()) {
            s.value = OptionValue(p, value);
        } else if (p.type == ffgl::kTypeBoolean || p.type == ffgl::kTypeEvent) {
            s.value = SwitchValue(p, value);
        } else {
            s.value = RangedValue(p, value);
        }
        settings.push_back(s);
    }
    return settings;
}

}  // namespace fxrun
