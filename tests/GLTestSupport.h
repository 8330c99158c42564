// Shared set-up of the tests that need GL: one surfaceless context per test
// process and the plug-ins under test, loaded through the headless host.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "harness/GLContext.h"
#include "harness/PluginLibrary.h"

namespace testsupport {

// The process's test context, made current on first use. Kept to the end
// of the process so the GL driver stays loaded and its own allocations can
// be told apart from ours in leak reports.
// The suite's end waits for the work still queued in it, before the process
// begins to exit (see GLContext::FinishKeptContexts).
inline harness::GLContext& Context() {
    struct FinishAtTheEnd : testing::Environment {
        void TearDown() override { harness::GLContext::FinishKeptContexts(); }
    };
    static harness::GLContext* context = [] {
        testing::AddGlobalTestEnvironment(new FinishAtTheEnd);
        return &harness::GLContext::KeepUntilExit(harness::GLContext::Create());
    }();
    if (!context->IsCurrent()) context->MakeCurrent();
    return *context;
}

// Keeps one loaded copy of a plug-in per path for the whole test process,
// as a host does.
inline harness::PluginLibrary& Plugin(const std::string& path) {
    static std::map<std::string, std::unique_ptr<harness::PluginLibrary>> loaded;
    auto& slot = loaded[path];
    if (!slot) slot = std::make_unique<harness::PluginLibrary>(path);
    return *slot;
}

inline harness::PluginLibrary& Ghostweave() { return Plugin(GHOSTWEAVE_PLUGIN); }

// The host index of the plug-in's parameter `name`, as a host finds it; a
// failure of the test when there is none.
inline uint32_t ParameterIndex(harness::PluginLibrary& plugin, const std::string& name) {
    for (const harness::ParameterDescription& parameter : plugin.Describe().parameters)
        if (parameter.name == name) return parameter.index;
    ADD_FAILURE() << "no parameter " << name;
    return 0;
}

}  // namespace testsupport
