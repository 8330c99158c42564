// What a plug-in built on this layer tells the entry point about itself.
// Each plug-in defines GetPluginSetup() once (its information record and its
// instance factory); the entry point answers the host from it.
#pragma once

#include <cstring>
#include <memory>

#include "ffgl/FFGLABI.h"
#include "ffgl/Plugin.h"

namespace ffgl {

struct PluginSetup {
    FFPluginInfo info;
    FFPluginExtendedInfo extendedInfo;
    std::unique_ptr<ffglqs::Plugin> (*factory)();
};

const PluginSetup& GetPluginSetup();

// The set-up of a plug-in that carries one effect of type `Effect` under
// interface 2.1, at version 1.0, without a description: what a plug-in made
// for the tests or the benchmark declares. `id` is four characters; `name`
// is cut at 16.
template <typename Effect>
PluginSetup OneEffectSetup(const char* id, const char* name) {
    PluginSetup setup{{2, 1, {}, {}, kEffect},
                      {1, 0, "", "", 0, nullptr},
                      +[]() -> std::unique_ptr<ffglqs::Plugin> { return std::make_unique<Effect>(); }};
    std::memcpy(setup.info.uniqueId, id, sizeof setup.info.uniqueId);
    std::strncpy(setup.info.name, name, sizeof setup.info.name);
    return setup;
}

}  // namespace ffgl
