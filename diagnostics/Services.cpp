/*
 * Forwards each service call unchanged to the platform layer through one shared object that holds
 * no state.
 */
#include "diagnostics/Services.h"

#include "platform/Platform.h"

namespace diagnostics {

namespace {

class PlatformServices final : public Services {
public:
    int64_t MonotonicNanoseconds() override { return platform::MonotonicNanoseconds(); }
    std::optional<std::string> GetEnv(const char* name) override { return platform::GetEnv(name); }
    std::optional<std::string> DocumentsFolder() override { return platform::DocumentsFolder(); }
    bool PathExists(const std::string& path) override { return platform::PathExists(path); }
    bool AppendToFile(const std::string& path, const std::string& text) override {
        return platform::AppendToFile(path, text);
    }
    std::string LocalTimeText(const char* format) override {
        return platform::LocalTimeText(format);
    }
};

}  // namespace

// The object is built on the first call, so code that runs while other statics are being
// initialised can already use it.
Services& SystemServices() {
    static PlatformServices services;
    return services;
}

}  // namespace diagnostics
