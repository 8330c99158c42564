/*
 * Puts plug-in and parameter type numbers into words, and works out from a filled-in description
 * how many input textures a frame needs. Nothing here calls a plug-in or keeps state.
 */
#include "harness/PluginDescription.h"

#include <algorithm>

namespace harness {

std::string PluginTypeName(uint32_t type) {
    switch (type) {
    case ffgl::kEffect: return "effect";
    case ffgl::kSource: return "source";
    case ffgl::kMixer: return "mixer";
    default: return "unknown (" + std::to_string(type) + ")";
    }
}

std::string ParameterTypeName(uint32_t type) {
    switch (type) {
    case ffgl::kTypeBoolean: return "boolean";
    case ffgl::kTypeEvent: return "event";
    case ffgl::kTypeRed: return "red";
    case ffgl::kTypeGreen: return "green";
    case ffgl::kTypeBlue: return "blue";
    case ffgl::kTypeXPos: return "x position";
    case ffgl::kTypeYPos: return "y position";
    case ffgl::kTypeStandard: return "standard";
    case ffgl::kTypeOption: return "option";
    case ffgl::kTypeBuffer: return "buffer";
    case ffgl::kTypeInteger: return "integer";
    case ffgl::kTypeFile: return "file";
    case ffgl::kTypeText: return "text";
    case ffgl::kTypeHue: return "hue";
    case ffgl::kTypeSaturation: return "saturation";
    case ffgl::kTypeBrightness: return "brightness";
    case ffgl::kTypeAlpha: return "alpha";
    default: return "unknown (" + std::to_string(type) + ")";
    }
}

// Decides how an answer to code 6 is read: true means a pointer to text, so a float type listed
// here would have its bits followed as an address.
bool IsStringParameterType(uint32_t type) {
    return type == ffgl::kTypeText || type == ffgl::kTypeFile;
}

size_t InputsPerFrame(const PluginDescription& d) {
    if (d.pluginType == ffgl::kSource) return 0;
    // A reported 0 is raised to 1 and a 3 stays 3; a 9 or an empty count falls through to 2 for a
    // mixer and 1 for the rest.
    if (d.maxInputs && *d.maxInputs <= 8) return std::max<uint32_t>(1, *d.maxInputs);
    return d.pluginType == ffgl::kMixer ? 2 : 1;
}

}  // namespace harness
