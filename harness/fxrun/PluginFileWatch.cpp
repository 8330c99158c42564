/*
 * Polls a file's time and size and reports a new state once it has held still. Changed() keeps the
 * latest look in seen_ and the last reported version in loaded_; both start as the file is at
 * construction. It never waits, so the caller has to keep calling.
 */
#include "harness/fxrun/PluginFileWatch.h"

#include <chrono>
#include <filesystem>

namespace fxrun {

namespace {

constexpr double kWatchInterval = 0.25;
constexpr double kSettleSeconds = 0.3;

double Now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

PluginFileWatch::PluginFileWatch(std::string path) : path_(std::move(path)) {
    loaded_ = seen_ = Read();
}

PluginFileWatch::Signature PluginFileWatch::Read() const {
    namespace fs = std::filesystem;
    Signature s;
    std::error_code error;
    const fs::file_time_type modified = fs::last_write_time(path_, error);
    if (error) return s;
    const uintmax_t size = fs::file_size(path_, error);
    if (error) return s;
    s.exists = true;
    s.modified = int64_t(modified.time_since_epoch().count());
    s.size = int64_t(size);
    return s;
}

bool PluginFileWatch::Changed() {
    const double now = Now();
    if (now - lastLook_ < kWatchInterval) return false;
    lastLook_ = now;
    const Signature current = Read();
    if (!(current == seen_)) {
        seen_ = current;
        seenSince_ = now;
        return false;
    }
    // With looks 0.25 s apart, a change seen at 1.0 s is too young at 1.25 and reported at 1.5. A
    // file back in its loaded state is not reported.
    if (current.exists && !(current == loaded_) && now - seenSince_ >= kSettleSeconds) {
        loaded_ = current;
        return true;
    }
    return false;
}

}  // namespace fxrun
