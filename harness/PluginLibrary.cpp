/*
 * Loads a plug-in binary, finds its plugMain export and wraps the numbered plugMain codes in typed
 * C++ calls. Construction either ends with a loaded library and a non-null entry point or throws
 * PluginLoadError. Each wrapper goes through Call, which turns an escaping exception into
 * PluginThrew, and then decodes the FFMixed answer as a status, number, float or pointer, with
 * failures becoming false or an empty optional. Text answers are copied into host strings within a
 * byte limit. Log messages take a separate path, from the plug-in through LogTrampoline to one
 * sink shared by the whole process.
 */
#include "harness/PluginLibrary.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <vector>

#include "harness/DynamicLibrary.h"
#include "harness/Error.h"

namespace harness {

namespace {

// Shared by every PluginLibrary. Call stores the code before entering the plug-in, so a call that
// never returns can still be identified by it; atomic because another thread may read it
// meanwhile.
std::atomic<uint32_t> lastCode{0};
std::mutex logMutex;
// Guarded by logMutex. May be an empty function, in which case messages are dropped.
std::function<void(const std::string&)> logSink = [](const std::string& message) {
    std::fprintf(stderr, "plug-in: %s\n", message.c_str());
};

// A plain function, since the C callback has no way to carry a library pointer. The sink runs with
// logMutex held and that mutex is not recursive, so a sink must neither call SetLogSink nor make a
// plug-in log on the same thread.
void FFGL_CALL LogTrampoline(char* message) {
    std::string text = message ? message : "";
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    std::lock_guard<std::mutex> lock(logMutex);
    if (logSink) logSink(text);
}

// A Windows executable starts with "MZ": the loader's own words for it
// ("invalid ELF header") tell an author nothing.
bool StartsLikeWindowsDll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    char magic[2] = {};
    // A file that cannot be opened or has fewer than two bytes fails the read and counts as no
    // match.
    return in.read(magic, 2) && magic[0] == 'M' && magic[1] == 'Z';
}

}  // namespace

bool IsSuccess(FFMixed answer) {
    return answer.UIntValue == ffgl::kSuccess;
}

// Two patterns mean failure, null and the protocol's fail pointer, so both must be ruled out
// before an answer is dereferenced.
bool IsFailPointer(FFMixed answer) {
    return answer.PointerValue == nullptr ||
           answer.PointerValue == ffgl::MixedFailPointer().PointerValue;
}

std::string TrimmedField(const char* bytes, size_t capacity) {
    // With a capacity of 4, the bytes 'A' 'B' NUL 'C' give "AB", while 'A' 'B' 'C' 'D' give all
    // four characters without reading a fifth.
    size_t length = 0;
    while (length < capacity && bytes[length] != '\0') ++length;
    return std::string(bytes, length);
}

std::optional<std::string> StringFromAnswer(FFMixed answer, size_t limit) {
    if (IsFailPointer(answer)) return std::nullopt;
    const char* text = static_cast<const char*>(answer.PointerValue);
    // strnlen stops at the limit, so text without a NUL is cut there. An empty text stays distinct
    // from a failed answer.
    return std::string(text, strnlen(text, limit));
}

PluginLibrary::PluginLibrary(const std::string& path) {
    std::error_code ec;
    // Made absolute because a bare file name would make the loader search
    // the system library folders instead of the current one.
    const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    // If no absolute path can be formed, the caller's path is used unchanged. Normalising turns
    // /x/./a/../b.so into /x/b.so.
    path_ = ec ? path : absolute.lexically_normal().string();
    // Checked before the loader runs so that a missing file gets its own failure kind. The
    // error-code overload does not throw; a path that cannot be queried also counts as missing.
    if (!std::filesystem::exists(path_, ec)) {
        throw PluginLoadError(LoadFailure::kFileMissing, "no such file: " + path);
    }
    if (!std::filesystem::is_regular_file(path_, ec)) {
        throw PluginLoadError(LoadFailure::kFileMissing, "not a regular file: " + path);
    }
    std::string why;
    library_ = DynamicLibrary::Open(path_, &why);
    if (!library_) {
#ifndef _WIN32
        // Looked at only after the loader has refused the file, so it changes the message and
        // never the outcome.
        if (StartsLikeWindowsDll(path_)) {
            throw PluginLoadError(LoadFailure::kNotLoadable,
                                  "cannot load " + path + ": it is a Windows plug-in (a DLL), which only a "
                                  "Windows host can run; run the plug-in's Linux build (a .so) here, or check "
                                  "the DLL without running it with 'fxrun info' or 'fxrun validate'");
        }
#endif
        // The loader usually starts with the path itself; it is said once.
        if (why.rfind(path_ + ": ", 0) == 0) why.erase(0, path_.size() + 2);
        throw PluginLoadError(LoadFailure::kNotLoadable, "cannot load " + path + ": " + why);
    }
    plugMain_ = reinterpret_cast<FFPlugMainFn>(library_->Symbol("plugMain"));
    if (!plugMain_) {
        library_.reset();
        throw PluginLoadError(LoadFailure::kNoEntryPoint,
                              "not an FFGL plug-in: " + path + " does not export plugMain");
    }
    // Optional, unlike plugMain: a null result is kept, and InstallLogCallback then returns false.
    setLogCallback_ = reinterpret_cast<FFSetLogCallbackFn>(library_->Symbol("SetLogCallback"));
}

PluginLibrary::~PluginLibrary() {
    // Runs before the members are destroyed, so library_ still keeps the plug-in's code loaded for
    // this last call.
    if (initialised_) Deinitialise();
}

PluginThrew::PluginThrew(uint32_t code, const std::string& what)
    : std::runtime_error("the plug-in let an exception out of plugMain (code " + std::to_string(code) +
                         "): " + what) {}

FFMixed PluginLibrary::Call(uint32_t code, FFMixed input, FFInstanceID instance) const {
    // A host has no way to catch what crosses a C entry point from another
    // runtime; here it can, and says whose it was.
    lastCode = code;
    try {
        return plugMain_(code, input, instance);
    } catch (const std::exception& e) {
        // Rethrown as the host's own type with the text copied, so callers need not know an
        // exception type defined inside the plug-in.
        throw PluginThrew(code, e.what());
    } catch (...) {
        throw PluginThrew(code, "not a std::exception");
    }
}

uint32_t PluginLibrary::LastCode() {
    return lastCode;
}

bool PluginLibrary::InstallLogCallback() {
    if (!setLogCallback_) return false;
    setLogCallback_(&LogTrampoline);
    return true;
}

void PluginLibrary::SetLogSink(std::function<void(const std::string&)> sink) {
    // Waits for a message being delivered, so a sink is not replaced while it runs.
    std::lock_guard<std::mutex> lock(logMutex);
    logSink = std::move(sink);
}

bool PluginLibrary::Initialise() {
    const bool ok = IsSuccess(Call(ffgl::kInitialiseV2, ffgl::MixedUInt(0)));
    // A failed repeat does not clear the flag, because the earlier success still has to be matched
    // by a Deinitialise.
    initialised_ = initialised_ || ok;
    return ok;
}

bool PluginLibrary::Deinitialise() {
    // Cleared before the call, so a refusal or an exception does not make the destructor
    // deinitialise a second time.
    initialised_ = false;
    return IsSuccess(Call(ffgl::kDeinitialise, ffgl::MixedUInt(0)));
}

std::optional<FFPluginInfo> PluginLibrary::Info() const {
    const FFMixed answer = Call(ffgl::kGetInfo, ffgl::MixedUInt(0));
    if (IsFailPointer(answer)) return std::nullopt;
    FFPluginInfo info;
    std::memcpy(&info, answer.PointerValue, sizeof info);
    return info;
}

std::optional<FFPluginExtendedInfo> PluginLibrary::ExtendedInfo() const {
    const FFMixed answer = Call(ffgl::kGetExtendedInfo, ffgl::MixedUInt(0));
    if (IsFailPointer(answer)) return std::nullopt;
    FFPluginExtendedInfo info;
    // A shallow copy: description and about still point at the plug-in's memory and must be copied
    // while the library is loaded.
    std::memcpy(&info, answer.PointerValue, sizeof info);
    return info;
}

std::optional<uint32_t> PluginLibrary::Capability(uint32_t capability) const {
    const FFMixed answer = Call(ffgl::kGetPluginCaps, ffgl::MixedUInt(capability));
    if (answer.UIntValue == ffgl::kFail) return std::nullopt;
    return answer.UIntValue;
}

std::optional<uint32_t> PluginLibrary::NumParameters() const {
    const FFMixed answer = Call(ffgl::kGetNumParameters, ffgl::MixedUInt(0));
    // Zero is a real answer, a plug-in without parameters, and differs from the empty optional of
    // a failed call.
    if (answer.UIntValue == ffgl::kFail) return std::nullopt;
    return answer.UIntValue;
}

std::optional<std::string> PluginLibrary::ParameterName(uint32_t index) const {
    // Plug-ins keep names in 16-byte fields, and a full one has no NUL:
    // what follows it is another field, not more of the name.
    return StringFromAnswer(Call(ffgl::kGetParameterName, ffgl::MixedUInt(index)), kParameterNameBytes);
}

std::optional<uint32_t> PluginLibrary::ParameterType(uint32_t index) const {
    const FFMixed answer = Call(ffgl::kGetParameterType, ffgl::MixedUInt(index));
    if (answer.UIntValue == ffgl::kFail) return std::nullopt;
    return answer.UIntValue;
}

std::optional<float> PluginLibrary::ParameterDefault(uint32_t index) const {
    const FFMixed answer = Call(ffgl::kGetParameterDefault, ffgl::MixedUInt(index));
    // Failure is tested on the raw bits before they are read as a float, so a default of 0.0 comes
    // through as a value.
    if (answer.UIntValue == ffgl::kFail) return std::nullopt;
    return ffgl::FloatOf(answer);
}

std::optional<std::string> PluginLibrary::ParameterDefaultText(uint32_t index) const {
    // Sends the same code as ParameterDefault but reads the answer as a pointer. Call it for text
    // and file parameters only, as ReadDefault does; a float's bits would be taken for an address.
    return StringFromAnswer(Call(ffgl::kGetParameterDefault, ffgl::MixedUInt(index)));
}

std::optional<FFRange> PluginLibrary::ParameterRange(uint32_t index) const {
    // Carries the index in and the range out; the answer itself is only a status.
    FFGetRange query{};
    query.parameterNumber = index;
    if (!IsSuccess(Call(ffgl::kGetRange, ffgl::MixedPointer(&query)))) return std::nullopt;
    return query.range;
}

std::optional<uint32_t> PluginLibrary::NumParameterElements(uint32_t index,
                                                            FFInstanceID instance) const {
    const FFMixed answer =
        Call(ffgl::kGetNumParameterElements, ffgl::MixedUInt(index), instance);
    if (answer.UIntValue == ffgl::kFail) return std::nullopt;
    return answer.UIntValue;
}

std::optional<std::string> PluginLibrary::ParameterElementName(uint32_t index, uint32_t element,
                                                               FFInstanceID instance) const {
    FFParameterElement query{index, element};
    return StringFromAnswer(
        Call(ffgl::kGetParameterElementName, ffgl::MixedPointer(&query), instance));
}

std::optional<float> PluginLibrary::ParameterElementValue(uint32_t index, uint32_t element,
                                                          FFInstanceID instance) const {
    // Lives on this stack frame, so the pointer passed to the plug-in is good only during the
    // call.
    FFParameterElement query{index, element};
    const FFMixed answer =
        Call(ffgl::kGetParameterElementValue, ffgl::MixedPointer(&query), instance);
    if (answer.UIntValue == ffgl::kFail) return std::nullopt;
    return ffgl::FloatOf(answer);
}

std::optional<bool> PluginLibrary::ParameterVisible(uint32_t index, FFInstanceID instance) const {
    const FFMixed answer = Call(ffgl::kGetParameterVisibility, ffgl::MixedUInt(index), instance);
    if (answer.UIntValue == ffgl::kTrue) return true;
    if (answer.UIntValue == ffgl::kFalse) return false;
    // An answer that is neither true nor false stays unknown, which lets Describe warn about it
    // instead of guessing.
    return std::nullopt;
}

std::optional<std::string> PluginLibrary::ParameterDisplayName(uint32_t index,
                                                               FFInstanceID instance,
                                                               uint32_t capacity) const {
    // One spare byte: the plug-in may fill all `capacity` without a NUL.
    std::vector<char> buffer(static_cast<size_t>(capacity) + 1, '\0');
    FFGetString query{};
    query.parameterNumber = index;
    query.buffer.address = buffer.data();
    // The plug-in is told the capacity without the spare byte: for 256 the buffer holds 257, and
    // index 256 stays the host's for the final NUL.
    query.buffer.maxToWrite = capacity;
    // Success with an untouched buffer gives an empty string, not an empty optional.
    if (!IsSuccess(Call(ffgl::kGetParameterDisplayName, ffgl::MixedPointer(&query), instance))) {
        return std::nullopt;
    }
    buffer[capacity] = '\0';
    return TrimmedField(buffer.data(), capacity);
}

}  // namespace harness
