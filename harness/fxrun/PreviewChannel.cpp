/*
 * Passes requests one way and frames, status, parameters, log lines and the final result the other
 * way between threads, all under one mutex. Requests queue up in order until TakeRequests empties
 * the queue, while a new frame, status or parameter list replaces the one before it. The
 * publishing methods call Wake after their locked block ends, so whoever it rouses needn't wait
 * for this mutex.
 */
#include "harness/fxrun/PreviewChannel.h"

#include <algorithm>
#include <chrono>

namespace fxrun {

namespace {
constexpr size_t kLogLimit = 2000;
}  // namespace

void PreviewChannel::Send(PreviewRequest request) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(std::move(request));
    }
    requestArrived_.notify_one();
}

// Swapping avoids a copy: the caller's old buffer stays in frame_ and goes back to the publisher
// at the next PublishFrame. On false the arguments are left untouched.
bool PreviewChannel::TakeFrame(std::vector<uint8_t>& pixels, uint32_t& width, uint32_t& height) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!frameNew_) return false;
    pixels.swap(frame_);
    width = frameWidth_;
    height = frameHeight_;
    frameNew_ = false;
    return true;
}

PreviewStatus PreviewChannel::Status() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return status_;
}

bool PreviewChannel::TakeParameters(uint64_t& generation, std::string& pluginName,
                                    std::vector<PreviewParameter>& parameters) const {
    std::lock_guard<std::mutex> lock(mutex_);
    // The caller keeps the number it last saw, so the list is copied only after a change.
    if (generation == generation_) return false;
    generation = generation_;
    pluginName = pluginName_;
    parameters = parameters_;
    return true;
}

size_t PreviewChannel::LogLines(size_t first, std::vector<std::string>& lines) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (size_t i = std::max(first, logDropped_); i < logDropped_ + log_.size(); ++i) {
        lines.push_back(log_[i - logDropped_]);
    }
    return logDropped_ + log_.size();
}

std::string PreviewChannel::ReloadFailure() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return reloadFailure_;
}

bool PreviewChannel::Finished(int& code, std::string& message) const {
    std::lock_guard<std::mutex> lock(mutex_);
    // Both are filled in even when the result is false; they mean something only once it is true.
    code = exitCode_;
    message = exitMessage_;
    return finished_;
}

std::string PreviewChannel::Trouble(bool& hung) const {
    std::lock_guard<std::mutex> lock(mutex_);
    hung = hung_;
    return trouble_;
}

void PreviewChannel::SetTrouble(const std::string& text, bool hung) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        trouble_ = text;
        hung_ = hung;
    }
    Wake();
}

std::deque<PreviewRequest> PreviewChannel::TakeRequests(double seconds) {
    std::unique_lock<std::mutex> lock(mutex_);
    // Zero or negative seconds just polls. The wait releases the mutex so that Send can get in,
    // and a timeout gives an empty queue.
    if (requests_.empty() && seconds > 0) {
        requestArrived_.wait_for(lock, std::chrono::duration<double>(seconds),
                                 [this] { return !requests_.empty(); });
    }
    std::deque<PreviewRequest> taken;
    taken.swap(requests_);
    return taken;
}

void PreviewChannel::PublishFrame(std::vector<uint8_t>& pixels, uint32_t width, uint32_t height,
                                  const PreviewStatus& status) {
    {
        // After the swap, pixels holds an older buffer of whatever size it had, so the publisher
        // must size and fill it again.
        std::lock_guard<std::mutex> lock(mutex_);
        // The window may not have taken the previous frame: it is dropped.
        frame_.swap(pixels);
        frameWidth_ = width;
        frameHeight_ = height;
        frameNew_ = true;
        status_ = status;
    }
    Wake();
}

void PreviewChannel::PublishStatus(const PreviewStatus& status) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        status_ = status;
    }
    Wake();
}

void PreviewChannel::PublishParameters(const std::string& pluginName,
                                       std::vector<PreviewParameter> parameters) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Raised under the same lock as the list, so a reader never pairs a new number with old
        // parameters.
        ++generation_;
        pluginName_ = pluginName;
        parameters_ = std::move(parameters);
    }
    Wake();
}

void PreviewChannel::SetReloadFailure(const std::string& message) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        reloadFailure_ = message;
    }
    Wake();
}

void PreviewChannel::Finish(int code, const std::string& message) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        finished_ = true;
        exitCode_ = code;
        exitMessage_ = message;
    }
    Wake();
}

void PreviewChannel::Log(const std::string& line) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        log_.push_back(line);
        while (log_.size() > kLogLimit) {
            log_.pop_front();
            // Counting each dropped line keeps the numbers of the remaining ones unchanged for
            // LogLines.
            ++logDropped_;
        }
    }
    Wake();
}

}  // namespace fxrun
