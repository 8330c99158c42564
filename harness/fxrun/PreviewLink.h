// What the preview's window process and its plug-in process say to each
// other, and the frames they share. Messages go through the pipe of
// PluginProcess.h as a count of fields and each field's length and bytes,
// so texts with tabs or line breaks arrive whole; numbers travel as text
// that reads back to the same float or double. Frames do not go through
// the pipe: they sit in three slots of shared memory that the plug-in
// process fills and the window takes the newest of, so neither waits for
// the other.
//
// Window to plug-in process:
//   hello <parameters>         first: values to start from (after a crash)
//   request <PreviewRequest>
// Plug-in process to window:
//   ready <renderer> <plug-in type>   loaded, instance made, frames follow
//   parameters <name> <parameters>
//   frame <status>             a frame is in the newest slot
//   status <status>
//   log <line>
//   reload-failed <message>    empty after a reload that worked
//   finish <exit code> <message>   the last message
//   beat <count> <call>        four times a second: loop turns so far, and
//                              the code of the plug-in call made last
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "harness/fxrun/PreviewChannel.h"

namespace fxrun {

class Message {
public:
    explicit Message(std::string kind) { fields_.push_back(std::move(kind)); }
    Message() = default;
    const std::string& Kind() const;

    Message& Add(const std::string& text);
    Message& Add(double number);
    Message& Add(int64_t number);
    Message& Add(const PreviewStatus& status);
    Message& Add(const PreviewRequest& request);
    Message& Add(const std::vector<PreviewParameter>& parameters);

    // Fields in order after the kind; each throws std::runtime_error when
    // the message has no more or the field is no number.
    std::string Text();
    double Number();
    int64_t Whole();
    PreviewStatus Status();
    PreviewRequest Request();
    std::vector<PreviewParameter> Parameters();

    std::string Encode() const;
    // One message from the front of `bytes`, which loses it; nothing while
    // the message is still incomplete.
    static std::optional<Message> Decode(std::string& bytes);

private:
    std::vector<std::string> fields_;
    size_t next_ = 1;
};

// Messages over a pipe's two functions (PluginProcess's or ParentLink's
// Read and Write). Sending is safe from several threads at once.
class MessagePipe {
public:
    using Reader = std::function<long(void*, size_t, double)>;
    using Writer = std::function<bool(const void*, size_t)>;
    MessagePipe(Reader read, Writer write) : read_(std::move(read)), write_(std::move(write)) {}

    bool Send(const Message& message);
    // The next message within `seconds` (negative: for ever); nothing on a
    // timeout or once the other end is closed (Closed() then).
    std::optional<Message> Receive(double seconds);
    bool Closed() const { return closed_; }

private:
    Reader read_;
    Writer write_;
    std::mutex sendMutex_;
    std::string received_;
    bool closed_ = false;
};

// The shared memory's layout: a header, then three frame slots of the
// plug-in's output size (premultiplied RGBA8, rows bottom-up).
struct SharedFrameHeader {
    // The slot the plug-in process filled last, plus kFresh until the
    // window takes it; swapped, never locked.
    std::atomic<uint32_t> exchange;
    uint32_t width, height;
    // Set by the plug-in process's crash handler.
    std::atomic<uint32_t> crashSignal;
    std::atomic<uint32_t> crashCall;
};
static_assert(std::atomic<uint32_t>::is_always_lock_free, "shared atomics must be lock-free");

class SharedFrames {
public:
    static size_t Bytes(uint32_t width, uint32_t height);
    // Over memory of Bytes(width, height); `initialise` in the window
    // process, which makes the layout before the plug-in process starts.
    SharedFrames(void* memory, uint32_t width, uint32_t height, bool initialise);
    // Window: the layout made anew, before each plug-in process starts (the
    // slots' three owners a new process's, its own and the exchange's).
    void Initialise(uint32_t width, uint32_t height);

    SharedFrameHeader& Header() { return *header_; }
    size_t FrameBytes() const { return size_t(header_->width) * header_->height * 4; }

    // Plug-in process: the slot to fill, then Publish() hands it over.
    uint8_t* Back() { return Slot(back_); }
    void Publish();
    // Window: the newest frame copied into `pixels` when one arrived since
    // the last call.
    bool TakeNewest(std::vector<uint8_t>& pixels);

private:
    static constexpr uint32_t kFresh = 4;
    uint8_t* Slot(uint32_t index);

    SharedFrameHeader* header_;
    uint8_t* slots_;
    uint32_t back_ = 0;   // the plug-in process's
    uint32_t front_ = 2;  // the window's
};

}  // namespace fxrun
