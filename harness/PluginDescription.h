// Everything a host learns about a plug-in before it makes an instance,
// gathered the way a VJ host does when it scans a plug-in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ffgl/FFGLABI.h"

namespace harness {

struct OptionElement {
    std::string name;
    float value = 0.0f;
};

struct ParameterDescription {
    uint32_t index = 0;
    std::string name;
    // Empty when the plug-in has no display name or does not answer code 51.
    std::string displayName;
    uint32_t type = 0;
    // Float parameters: the default value. Text and file parameters carry
    // their default in defaultText instead.
    float defaultValue = 0.0f;
    std::string defaultText;
    std::optional<FFRange> range;
    // Option parameters only: the labels and the value each one selects.
    std::vector<OptionElement> elements;
    std::optional<bool> visible;
};

struct PluginDescription {
    FFPluginInfo info{};  // the record exactly as the plug-in returned it
    std::string uniqueId;  // the 4 id bytes with trailing NULs dropped
    std::string name;      // up to 16 bytes, ends at the first NUL
    uint32_t apiMajor = 0;
    uint32_t apiMinor = 0;
    uint32_t pluginType = 0;

    bool hasExtendedInfo = false;
    uint32_t pluginMajor = 0;
    uint32_t pluginMinor = 0;
    std::string description;
    std::string about;

    bool supportsSetTime = false;
    // Empty when the plug-in does not answer caps 10 and 11.
    std::optional<uint32_t> minInputs;
    std::optional<uint32_t> maxInputs;
    bool supportsTopLeft = false;

    std::vector<ParameterDescription> parameters;
    // Answers that were missing or out of protocol, one sentence each. The
    // rest of the description is still filled in as far as possible.
    std::vector<std::string> warnings;
};

// "effect", "source", "mixer", or "unknown (N)".
std::string PluginTypeName(uint32_t type);
// "standard", "option", "boolean", ... or "unknown (N)".
std::string ParameterTypeName(uint32_t type);
// Text and file parameters carry strings; every other type a float.
bool IsStringParameterType(uint32_t type);

// Input textures a host hands over per frame: effects take one, mixers the
// same picture on every input (two when the count is unknown or absurd),
// sources none.
size_t InputsPerFrame(const PluginDescription& description);

}  // namespace harness
