#include "ffgl/HostLog.h"

#include <atomic>
#include <vector>


namespace ffgl {

namespace {

std::atomic<FFLogCallback> hostLog{nullptr};
std::string pluginName;  // written with the callback, before any log line

}  // namespace

void SetHostLogCallback(FFLogCallback callback, const std::string& name) {
    pluginName = name;
    hostLog = callback;
}

void LogToHost(const std::string& message) {
    const FFLogCallback callback = hostLog;
    if (!callback) return;
    std::string line = pluginName;
    line += ": ";
    line += message;
    // The callback takes a writable string; it gets a copy of its own.
    std::vector<char> text(line.begin(), line.end());
    text.push_back('\0');
    callback(text.data());
}

void RefusalLog::Note(Refusal kind, const std::string& message) {
    const uint32_t bit = 1u << static_cast<unsigned>(kind);
    if (logged_ & bit) return;
    logged_ |= bit;
    LogToHost(message);
}

}  // namespace ffgl
