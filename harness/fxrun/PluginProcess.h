// What the operating system does for the preview's plug-in process: a
// block of memory both processes map (the frames), this program started
// again as a child with a two-way byte pipe to it, how such a child
// reports a crash and ends with its parent, and the standard output turned
// into lines. One implementation per OS (PluginProcessLinux.cpp,
// PluginProcessWindows.cpp); nothing else in the preview includes OS
// headers for these.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace fxrun {

// Memory mapped by the parent and its plug-in process alike. Only types
// that are lock-free atomics or plain bytes may live in it.
class SharedMemory {
public:
    // A new block of `bytes`, zeroed. Throws CommandError(kExitFailure).
    explicit SharedMemory(size_t bytes);
    ~SharedMemory();
    SharedMemory(const SharedMemory&) = delete;
    SharedMemory& operator=(const SharedMemory&) = delete;

    void* Data() const { return data_; }
    size_t Size() const { return size_; }

private:
    friend class PluginProcess;
    friend class ParentLink;
    SharedMemory(void* data, size_t size, intptr_t handle) : data_(data), size_(size), handle_(handle) {}

    void* data_ = nullptr;
    size_t size_ = 0;
    intptr_t handle_ = -1;
};

// How a process ended: an exit code, or the signal (on Windows the
// exception) that ended it.
struct ProcessEnd {
    bool signalled = false;
    int number = 0;
};
// "SIGSEGV (Segmentation fault)", "access violation (exception
// 0xC0000005)", or "exit code 3".
std::string DescribeEnd(const ProcessEnd& end);
// The signal's short name ("SIGSEGV", "access violation"), or "signal N".
std::string SignalName(int signal);

// Parent side: this program started again with `arguments` after its own
// path, sharing `memory` and a pipe that carries bytes both ways. Its
// standard output and error are ours.
class PluginProcess {
public:
    // Throws CommandError(kExitFailure) when it cannot be started.
    PluginProcess(const std::vector<std::string>& arguments, const SharedMemory& memory);
    // One still running is killed and reaped: no plug-in process outlives
    // the preview.
    ~PluginProcess();
    PluginProcess(const PluginProcess&) = delete;
    PluginProcess& operator=(const PluginProcess&) = delete;

    // All the bytes; false when the child has gone.
    bool Write(const void* data, size_t size);
    // What arrived within `seconds`, at most `size` bytes: their count, 0
    // when nothing came, -1 once the child's end is closed.
    long Read(void* data, size_t size, double seconds);
    // The end, once it has ended (reaped then); never waits.
    std::optional<ProcessEnd> Ended();
    // Ends it at once (it cannot refuse) and reaps it.
    ProcessEnd Kill();

private:
    intptr_t process_ = -1;
    // One socket both ways on Linux; on Windows the pipe to the child, with
    // fromChild_ the one back and job_ the job that ends it with us.
    intptr_t pipe_ = -1;
    intptr_t fromChild_ = -1;
    intptr_t job_ = -1;
    std::optional<ProcessEnd> end_;
};

// Child side: the pipe and the memory this process was started with.
class ParentLink {
public:
    // The link, when this process is a plug-in process; null when it is
    // not. From then on the process ends when its parent does.
    static std::unique_ptr<ParentLink> Open();
    ~ParentLink();

    bool Write(const void* data, size_t size);
    // As PluginProcess::Read; a negative `seconds` waits for ever.
    long Read(void* data, size_t size, double seconds);
    SharedMemory& Memory() { return *memory_; }

private:
    ParentLink() = default;
    intptr_t pipe_ = -1;
    intptr_t fromParent_ = -1;  // Windows: pipe_ writes, this reads
    std::unique_ptr<SharedMemory> memory_;
};

// In a plug-in process: a crash signal (on Windows an exception nobody
// caught, or abort()) stores its number in `signalSlot` and what
// `lastCall()` answers in `callSlot` (both shared with the parent), then
// ends the process as it would have ended anyway. A
// sanitizer that ends the process for a fault it found, before any signal,
// stores kSanitizerEnded instead.
constexpr uint32_t kSanitizerEnded = 0x10000;
void ReportCrashes(std::atomic<uint32_t>* signalSlot, std::atomic<uint32_t>* callSlot,
                   uint32_t (*lastCall)());

// Lines written to this process's standard output (plug-ins print shader
// logs there) go to `onLine` as well as where they went before, for as
// long as the capture lives.
class StandardOutputCapture {
public:
    explicit StandardOutputCapture(std::function<void(const std::string&)> onLine);
    ~StandardOutputCapture();
    StandardOutputCapture(const StandardOutputCapture&) = delete;
    StandardOutputCapture& operator=(const StandardOutputCapture&) = delete;

private:
    void Read(intptr_t from);

    std::function<void(const std::string&)> onLine_;
    intptr_t original_ = -1;
    std::thread reader_;
};

}  // namespace fxrun
