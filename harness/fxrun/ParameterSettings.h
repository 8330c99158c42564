// --set NAME=VALUE against a plug-in's own parameter table: the name may
// be the parameter's name or its display name (case and _/space do not
// matter), an option may be given by its label or its index, a switch by
// on/off. Everything is checked before the first frame, so a typo costs
// no render time and leaves no output behind.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "harness/PluginDescription.h"

namespace fxrun {

struct ParameterSetting {
    uint32_t index = 0;
    bool isText = false;
    float value = 0.0f;
    std::string text;
    std::string assignment;  // as typed, for messages
};

// Throws CommandError(kExitBadParameter) naming the problem and what would
// have been valid.
std::vector<ParameterSetting> ResolveSettings(const harness::PluginDescription& plugin,
                                              const std::vector<std::string>& assignments);

}  // namespace fxrun
