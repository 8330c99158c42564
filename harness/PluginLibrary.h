// One FFGL 2.x plug-in loaded into the process, driven through its plugMain
// exactly as a host drives it. Calls that need no instance live here;
// Instance covers the per-instance ones.
//
// Every typed wrapper sends one call and interprets the answer the way a
// host must: status codes by their low 32 bits only, pointers as failed when
// null or equal to the FF_FAIL pattern, floats as bit patterns. None of them
// throws; Call() sends anything at all, for tests that misuse the entry point
// on purpose.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "ffgl/FFGLABI.h"
#include "harness/PluginDescription.h"

namespace harness {

class DynamicLibrary;

// An exception that came out of plugMain: the plug-in's fault, named with
// the call's code and the exception's own text. Not a harness::Error, so
// code that takes an Error for a refusal does not take this for one.
class PluginThrew : public std::runtime_error {
public:
    PluginThrew(uint32_t code, const std::string& what);
};

// A parameter name is a 16-byte field, full or NUL-terminated.
constexpr size_t kParameterNameBytes = 16;

class PluginLibrary {
public:
    // Loads the library and resolves plugMain (required) and SetLogCallback
    // (optional). Sends no call. Throws PluginLoadError.
    explicit PluginLibrary(const std::string& path);
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;
    // De-initialises (code 2) if Initialise() succeeded and Deinitialise()
    // was not called, then unloads. Instances must be gone by then.
    ~PluginLibrary();

    // The absolute path the library was loaded from.
    const std::string& Path() const { return path_; }

    // Throws PluginThrew when an exception escapes plugMain.
    FFMixed Call(uint32_t code, FFMixed input, FFInstanceID instance = nullptr) const;
    FFPlugMainFn EntryPoint() const { return plugMain_; }

    // Log messages of every plug-in of the process go through one callback
    // (it carries no context), and from there to one process-wide sink. The
    // default sink writes "plug-in: <message>" to the standard error.
    bool ExportsSetLogCallback() const { return setLogCallback_ != nullptr; }
    // Registers the harness's callback with this plug-in; false when the
    // plug-in does not export SetLogCallback.
    bool InstallLogCallback();
    // Replaces the sink; an empty function discards messages. May be called
    // at any time, from any thread.
    static void SetLogSink(std::function<void(const std::string&)> sink);
    // The code of the call into a plug-in made last in this process, by
    // any thread: what a crash report names.
    static uint32_t LastCode();

    // --- lifecycle --------------------------------------------------------
    bool Initialise();    // code 34
    bool Deinitialise();  // code 2
    bool IsInitialised() const { return initialised_; }

    // --- global queries -----------------------------------------------------
    // Copies of the records; the extended record's strings point into the
    // plug-in and live as long as it says they do.
    std::optional<FFPluginInfo> Info() const;                  // code 0
    std::optional<FFPluginExtendedInfo> ExtendedInfo() const;  // code 13
    // Code 10: TRUE/FALSE, or an input count for caps 10 and 11. Empty on
    // FF_FAIL.
    std::optional<uint32_t> Capability(uint32_t capability) const;
    std::optional<uint32_t> NumParameters() const;                     // code 4
    // Code 5: at most kParameterNameBytes, as hosts have always read it.
    std::optional<std::string> ParameterName(uint32_t index) const;
    std::optional<uint32_t> ParameterType(uint32_t index) const;      // code 15
    // Code 6 for float parameters. Empty when the bits are FF_FAIL (a NaN,
    // so never a sensible default).
    std::optional<float> ParameterDefault(uint32_t index) const;
    // Code 6 for text and file parameters, whose default is a string.
    std::optional<std::string> ParameterDefaultText(uint32_t index) const;
    std::optional<FFRange> ParameterRange(uint32_t index) const;      // code 41
    // Element queries (31, 35, 36) and visibility (45) are global in 2.1;
    // newer hosts pass an instance to get its own answer.
    std::optional<uint32_t> NumParameterElements(uint32_t index,
                                                 FFInstanceID instance = nullptr) const;
    std::optional<std::string> ParameterElementName(uint32_t index, uint32_t element,
                                                    FFInstanceID instance = nullptr) const;
    std::optional<float> ParameterElementValue(uint32_t index, uint32_t element,
                                               FFInstanceID instance = nullptr) const;
    std::optional<bool> ParameterVisible(uint32_t index, FFInstanceID instance = nullptr) const;
    // Code 51 with the string-buffer protocol: the plug-in copies at most
    // `capacity` characters and need not terminate them. Empty on failure.
    std::optional<std::string> ParameterDisplayName(uint32_t index, FFInstanceID instance = nullptr,
                                                    uint32_t capacity = 256) const;

    // Runs the whole describe sequence (0, 13, 10, 4, then per parameter 5,
    // 15, 6, 41, 31/35/36 for options, 45, 51); in PluginDescribe.cpp. Throws harness::Error only
    // when code 0 fails, since without the info record there is nothing to
    // describe; everything else missing becomes a warning.
    PluginDescription Describe() const;

private:
    std::unique_ptr<DynamicLibrary> library_;
    std::string path_;
    FFPlugMainFn plugMain_ = nullptr;
    FFSetLogCallbackFn setLogCallback_ = nullptr;
    bool initialised_ = false;
};

// Answers of plugMain as a host reads them.
bool IsSuccess(FFMixed answer);       // low 32 bits == FF_SUCCESS
bool IsFailPointer(FFMixed answer);   // null, or the FF_FAIL pointer pattern
// The NUL-terminated string an answer points at (read at most `limit`
// bytes), or empty when the answer is a failed pointer.
std::optional<std::string> StringFromAnswer(FFMixed answer, size_t limit = 4096);
// The bytes of a fixed-size field up to its first NUL; a full field has
// none.
std::string TrimmedField(const char* bytes, size_t capacity);

}  // namespace harness
