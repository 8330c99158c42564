/*
 * Keeps one cached State and rebuilds it from the environment variable and the marker files when a
 * new look is due. Folders() lists the places to search, and its order decides which marker wins.
 * Scan() returns a reference to the cache, so a later look changes what a caller still holds.
 */
#include "diagnostics/MonitorSwitch.h"

#include "platform/Platform.h"

namespace diagnostics {

namespace {

constexpr double kScanInterval = 3.0;
// A next scan further ahead than this means the clock went back.
constexpr double kClockWentBack = 10.0;

}  // namespace

MonitorSwitch& MonitorSwitch::Process() {
    static MonitorSwitch process(SystemServices());
    return process;
}

void MonitorSwitch::UseServices(Services& services) {
    services_ = &services;
    state_ = State();
    nextScan_ = 0.0;
    scanned_ = false;
    folders_.clear();
}

const MonitorSwitch::State& MonitorSwitch::Scan(double now) {
    // After a look at 100 the next is due at 103, so 101 gets the cached state. A clock set back
    // to 50 leaves a gap of 53, above 10, and forces a look.
    if (scanned_ && now < nextScan_ && nextScan_ - now <= kClockWentBack) return state_;
    scanned_ = true;
    nextScan_ = now + kScanInterval;
    State found;
    found.on = services_->GetEnv("FX_PERF").has_value();
    bool marked = false;
    for (const std::string& folder : Folders()) {
        if (services_->PathExists(folder + "perf_on")) {
            found.on = marked = true;
            found.folder = folder;
            break;
        }
    }
    // The variable alone names no folder, so the log goes to the first candidate.
    if (found.on && !marked && !folders_.empty()) found.folder = folders_.front();
    state_ = found;
    return state_;
}

const std::vector<std::string>& MonitorSwitch::Folders() {
    if (!folders_.empty()) return folders_;
    const std::string separator = platform::PathSeparator();
    const std::string tail = separator + "WuqFX" + separator;
    if (const auto documents = services_->DocumentsFolder(); documents && !documents->empty())
        folders_.push_back(*documents + tail);
    for (const char* variable : {"OneDrive", "USERPROFILE", "PUBLIC"}) {
        if (const auto value = services_->GetEnv(variable))
            folders_.push_back(*value + separator + "Documents" + tail);
    }
    return folders_;
}

}  // namespace diagnostics
