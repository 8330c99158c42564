// The operating-system services the diagnostics use, behind one interface:
// the plug-in runs on the platform layer's, and tests put in their own to
// drive the clock and the file system without waiting for real seconds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace diagnostics {

class Services {
public:
    virtual ~Services() = default;
    virtual int64_t MonotonicNanoseconds() = 0;
    virtual std::optional<std::string> GetEnv(const char* name) = 0;
    virtual std::optional<std::string> DocumentsFolder() = 0;
    virtual bool PathExists(const std::string& path) = 0;
    virtual bool AppendToFile(const std::string& path, const std::string& text) = 0;
    virtual std::string LocalTimeText(const char* format) = 0;
};

// The platform layer's services.
Services& SystemServices();

}  // namespace diagnostics
