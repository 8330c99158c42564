// What a plug-in built on this layer tells the entry point about itself.
// Each plug-in defines GetPluginSetup() once (its information record and its
// instance factory); the entry point answers the host from it.
#pragma once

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

}  // namespace ffgl
