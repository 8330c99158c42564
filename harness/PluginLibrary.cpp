/*
 * Loads a plug-in, sends it numbered calls through its one entry function and turns the raw
 * answers into optionals, strings and records. Every query goes through Call, which notes the code
 * and converts escaping exceptions; the small answer readers then separate a failure from a value.
 * Describe chains the queries into one description, collecting failures per code on the way and
 * turning them into warnings at the end. The last code, the log sink and its mutex are shared by
 * all libraries in the process, while the initialised flag belongs to one library and decides
 * whether its destructor still has a call to send.
 */
#include "harness/PluginLibrary.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <vector>

#include "harness/DynamicLibrary.h"
#include "harness/Error.h"

namespace harness {

namespace {

// Upper bounds on counts a plug-in reports, so a garbage answer cannot make
// the describe loop run for hours. Far above anything a real plug-in has.
constexpr uint32_t kMaxParameters = 4096;
constexpr uint32_t kMaxElements = 4096;

// Shared by every PluginLibrary and written on whichever thread makes a call, hence atomic.
std::atomic<uint32_t> lastCode{0};
std::mutex logMutex;
std::function<void(const std::string&)> logSink = [](const std::string& message) {
    std::fprintf(stderr, "plug-in: %s\n", message.c_str());
};

// Runs on whatever thread the plug-in logs from. The text is copied before the lock is taken, and
// a null message becomes an empty one. Trailing line ends go because the default sink adds its
// own: "ready\r\n" reaches the sink as "ready".
void FFGL_CALL LogTrampoline(char* message) {
    std::string text = message ? message : "";
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    // Held while the sink runs, so SetLogSink cannot replace the function in the middle of a call
    // and messages from several threads do not interleave. A sink must therefore not log through a
    // plug-in or call SetLogSink itself, since this mutex is not recursive.
    std::lock_guard<std::mutex> lock(logMutex);
    if (logSink) logSink(text);
}

// Reads a field that may lack a NUL, never looking past capacity. In a 4-byte field, "AB" followed
// by two NULs gives "AB", and "ABCD" gives all four characters.
std::string Trimmed(const char* bytes, size_t capacity) {
    size_t length = 0;
    while (length < capacity && bytes[length] != '\0') ++length;
    return std::string(bytes, length);
}

}  // namespace

bool IsSuccess(FFMixed answer) {
    return answer.UIntValue == ffgl::kSuccess;
}

bool IsFailPointer(FFMixed answer) {
    return answer.PointerValue == nullptr ||
           answer.PointerValue == ffgl::MixedFailPointer().PointerValue;
}

// An empty string is a valid answer and differs from nullopt, which means a failed pointer. The
// text is copied at once, so the result does not depend on how long the plug-in keeps its buffer.
std::optional<std::string> StringFromAnswer(FFMixed answer, size_t limit) {
    if (IsFailPointer(answer)) return std::nullopt;
    const char* text = static_cast<const char*>(answer.PointerValue);
    return std::string(text, strnlen(text, limit));
}

PluginLibrary::PluginLibrary(const std::string& path) {
    std::error_code ec;
    // Made absolute because a bare file name would make the loader search
    // the system library folders instead of the current one.
    const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    // Also folds dot segments without touching the disk: "./fx/../a.so" under /home/vj becomes
    // /home/vj/a.so. If the current folder cannot be found out, the path is used as given.
    path_ = ec ? path : absolute.lexically_normal().string();
    // The error_code overloads return false instead of throwing, so a path that cannot be examined
    // is reported as missing too. The messages quote the path as the caller wrote it, not the
    // absolute one.
    if (!std::filesystem::exists(path_, ec)) {
        throw PluginLoadError(LoadFailure::kFileMissing, "no such file: " + path);
    }
    if (!std::filesystem::is_regular_file(path_, ec)) {
        throw PluginLoadError(LoadFailure::kFileMissing, "not a regular file: " + path);
    }
    std::string why;
    library_ = DynamicLibrary::Open(path_, &why);
    if (!library_) {
        // The loader usually starts with the path itself; it is said once.
        if (why.rfind(path_ + ": ", 0) == 0) why.erase(0, path_.size() + 2);
        throw PluginLoadError(LoadFailure::kNotLoadable, "cannot load " + path + ": " + why);
    }
    // Without this symbol no call can be made, so its absence ends construction; from here on
    // plugMain_ is non-null for the life of the object.
    plugMain_ = reinterpret_cast<FFPlugMainFn>(library_->Symbol("plugMain"));
    if (!plugMain_) {
        library_.reset();
        throw PluginLoadError(LoadFailure::kNoEntryPoint,
                              "not an FFGL plug-in: " + path + " does not export plugMain");
    }
    // May stay null, which InstallLogCallback and ExportsSetLogCallback report as false.
    setLogCallback_ = reinterpret_cast<FFSetLogCallbackFn>(library_->Symbol("SetLogCallback"));
}

// The call is sent in the body, before the members are destroyed, because plugMain_ points into
// the code that library_ holds loaded. The destructor is defined here since the unique_ptr needs
// DynamicLibrary to be a complete type.
PluginLibrary::~PluginLibrary() {
    if (initialised_) Deinitialise();
}

PluginThrew::PluginThrew(uint32_t code, const std::string& what)
    : std::runtime_error("the plug-in let an exception out of plugMain (code " + std::to_string(code) +
                         "): " + what) {}

// The single way into the plug-in for every query, so the code record and the exception handling
// apply to all of them. It does not interpret the answer or check that Initialise was called.
FFMixed PluginLibrary::Call(uint32_t code, FFMixed input, FFInstanceID instance) const {
    // A host has no way to catch what crosses a C entry point from another
    // runtime; here it can, and says whose it was.
    lastCode = code;
    try {
        return plugMain_(code, input, instance);
    } catch (const std::exception& e) {
        throw PluginThrew(code, e.what());
    } catch (...) {
        throw PluginThrew(code, "not a std::exception");
    }
}

uint32_t PluginLibrary::LastCode() {
    return lastCode;
}

// True says only that the callback was handed over; the export returns nothing that could be
// checked here.
bool PluginLibrary::InstallLogCallback() {
    if (!setLogCallback_) return false;
    setLogCallback_(&LogTrampoline);
    return true;
}

void PluginLibrary::SetLogSink(std::function<void(const std::string&)> sink) {
    std::lock_guard<std::mutex> lock(logMutex);
    logSink = std::move(sink);
}

// A later failed call does not clear an earlier success, so the destructor still owes the plug-in
// its code 2. Nothing stops a second call from reaching the plug-in.
bool PluginLibrary::Initialise() {
    const bool ok = IsSuccess(Call(ffgl::kInitialiseV2, ffgl::MixedUInt(0)));
    initialised_ = initialised_ || ok;
    return ok;
}

bool PluginLibrary::Deinitialise() {
    // Cleared before the call, so the destructor does not send code 2 a second time even if the
    // plug-in answers with a failure or throws.
    initialised_ = false;
    return IsSuccess(Call(ffgl::kDeinitialise, ffgl::MixedUInt(0)));
}

std::optional<FFPluginInfo> PluginLibrary::Info() const {
    const FFMixed answer = Call(ffgl::kGetInfo, ffgl::MixedUInt(0));
    if (IsFailPointer(answer)) return std::nullopt;
    FFPluginInfo info;
    // Copied bytewise into a local record, so the caller's copy stays unchanged if the plug-in
    // reuses its own.
    std::memcpy(&info, answer.PointerValue, sizeof info);
    return info;
}

std::optional<FFPluginExtendedInfo> PluginLibrary::ExtendedInfo() const {
    const FFMixed answer = Call(ffgl::kGetExtendedInfo, ffgl::MixedUInt(0));
    if (IsFailPointer(answer)) return std::nullopt;
    FFPluginExtendedInfo info;
    std::memcpy(&info, answer.PointerValue, sizeof info);
    return info;
}

// A zero is passed on as a real answer, since a source may report 0 inputs; only the failure value
// becomes empty.
std::optional<uint32_t> PluginLibrary::Capability(uint32_t capability) const {
    const FFMixed answer = Call(ffgl::kGetPluginCaps, ffgl::MixedUInt(capability));
    if (answer.UIntValue == ffgl::kFail) return std::nullopt;
    return answer.UIntValue;
}

std::optional<uint32_t> PluginLibrary::NumParameters() const {
    const FFMixed answer = Call(ffgl::kGetNumParameters, ffgl::MixedUInt(0));
    if (answer.UIntValue == ffgl::kFail) return std::nullopt;
    return answer.UIntValue;
}

std::optional<std::string> PluginLibrary::ParameterName(uint32_t index) const {
    return StringFromAnswer(Call(ffgl::kGetParameterName, ffgl::MixedUInt(index)));
}

std::optional<uint32_t> PluginLibrary::ParameterType(uint32_t index) const {
    const FFMixed answer = Call(ffgl::kGetParameterType, ffgl::MixedUInt(index));
    if (answer.UIntValue == ffgl::kFail) return std::nullopt;
    return answer.UIntValue;
}

std::optional<float> PluginLibrary::ParameterDefault(uint32_t index) const {
    const FFMixed answer = Call(ffgl::kGetParameterDefault, ffgl::MixedUInt(index));
    // Tested on the bits before conversion: the failure pattern is a NaN, and a NaN compares
    // unequal even to itself, so a test on the float would miss it.
    if (answer.UIntValue == ffgl::kFail) return std::nullopt;
    return ffgl::FloatOf(answer);
}

std::optional<std::string> PluginLibrary::ParameterDefaultText(uint32_t index) const {
    return StringFromAnswer(Call(ffgl::kGetParameterDefault, ffgl::MixedUInt(index)));
}

// The record carries the index in and the range out. It is read only after a success, because
// otherwise its initial zeros would pass for a range of 0 to 0.
std::optional<FFRange> PluginLibrary::ParameterRange(uint32_t index) const {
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
    // The plug-in gets the address of this local, which stays valid only until the function
    // returns.
    FFParameterElement query{index, element};
    return StringFromAnswer(
        Call(ffgl::kGetParameterElementName, ffgl::MixedPointer(&query), instance));
}

std::optional<float> PluginLibrary::ParameterElementValue(uint32_t index, uint32_t element,
                                                          FFInstanceID instance) const {
    FFParameterElement query{index, element};
    const FFMixed answer =
        Call(ffgl::kGetParameterElementValue, ffgl::MixedPointer(&query), instance);
    if (answer.UIntValue == ffgl::kFail) return std::nullopt;
    return ffgl::FloatOf(answer);
}

// Unlike Capability, any answer other than the two truth values is treated as no answer, so the
// result has three states.
std::optional<bool> PluginLibrary::ParameterVisible(uint32_t index, FFInstanceID instance) const {
    const FFMixed answer = Call(ffgl::kGetParameterVisibility, ffgl::MixedUInt(index), instance);
    if (answer.UIntValue == ffgl::kTrue) return true;
    if (answer.UIntValue == ffgl::kFalse) return false;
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
    query.buffer.maxToWrite = capacity;
    if (!IsSuccess(Call(ffgl::kGetParameterDisplayName, ffgl::MixedPointer(&query), instance))) {
        return std::nullopt;
    }
    // Written again after the call in case the plug-in put something in the spare byte. With a
    // capacity of 256 the buffer has 257 bytes and this is index 256.
    buffer[capacity] = '\0';
    return Trimmed(buffer.data(), capacity);
}

namespace {

// Calls failing for some parameters are reported once per code, not once
// per parameter, so a plug-in missing one opcode gives one line.
using CallFailures = std::map<std::string, std::vector<uint32_t>>;

// Code 0; without the record there is nothing to describe. The id and the
// name are fixed-size fields that a full one leaves without a NUL, so each
// is read by its size.
void ReadInfo(const PluginLibrary& library, PluginDescription& d) {
    const std::optional<FFPluginInfo> info = library.Info();
    if (!info) throw Error("the plug-in gave no info record (code 0 failed)");
    // The raw record is kept beside the decoded fields, so a caller can still see bytes that the
    // trimming drops.
    d.info = *info;
    d.uniqueId = Trimmed(info->uniqueId, sizeof info->uniqueId);
    d.name = Trimmed(info->name, sizeof info->name);
    d.apiMajor = info->apiMajorVersion;
    d.apiMinor = info->apiMinorVersion;
    d.pluginType = info->pluginType;
    // Only a warning: a plug-in reporting 1.5 is still described in full with the same calls.
    if (d.apiMajor != 2) {
        d.warnings.push_back("reports API version " + std::to_string(d.apiMajor) + "." +
                             std::to_string(d.apiMinor) + ", not 2.x");
    }
}

// Code 13.
void ReadExtendedInfo(const PluginLibrary& library, PluginDescription& d) {
    const auto extended = library.ExtendedInfo();
    if (!extended) {
        d.warnings.push_back("no extended info record (code 13 failed)");
        return;
    }
    d.hasExtendedInfo = true;
    d.pluginMajor = extended->pluginMajorVersion;
    d.pluginMinor = extended->pluginMinorVersion;
    // The record holds pointers into the plug-in, so the text is copied here, at most 4096 bytes
    // of it. A null pointer leaves the field empty without a warning.
    if (extended->description) d.description = std::string(extended->description, strnlen(extended->description, 4096));
    if (extended->about) d.about = std::string(extended->about, strnlen(extended->about, 4096));
}

// Code 10: set time, top-left textures and the input counts.
void ReadCapabilities(const PluginLibrary& library, PluginDescription& d) {
    // A failed answer counts as unsupported, and so does any number other than the true value;
    // neither adds a warning.
    d.supportsSetTime = library.Capability(ffgl::kCapSetTime).value_or(ffgl::kFalse) == ffgl::kTrue;
    d.supportsTopLeft =
        library.Capability(ffgl::kCapTopLeftTextureOrientation).value_or(ffgl::kFalse) == ffgl::kTrue;
    d.minInputs = library.Capability(ffgl::kCapMinimumInputFrames);
    d.maxInputs = library.Capability(ffgl::kCapMaximumInputFrames);
    if (!d.minInputs) d.warnings.push_back("no minimum input count (code 10, cap 10 failed)");
    if (!d.maxInputs) d.warnings.push_back("no maximum input count (code 10, cap 11 failed)");
    // Compared only when both counts arrived. A minimum of 2 with a maximum of 1 gives a warning,
    // and both numbers are kept as reported.
    if (d.minInputs && d.maxInputs && *d.minInputs > *d.maxInputs) {
        d.warnings.push_back("minimum input count " + std::to_string(*d.minInputs) +
                             " exceeds the maximum " + std::to_string(*d.maxInputs));
    }
}

// Code 4, as many as will be described: none when it fails, at most
// kMaxParameters.
uint32_t ParameterCount(const PluginLibrary& library, std::vector<std::string>& warnings) {
    const std::optional<uint32_t> count = library.NumParameters();
    if (!count) {
        warnings.push_back("no parameter count (code 4 failed)");
        return 0;
    }
    // A report of 5000 gives one warning and a return of 4096, which then bounds the loop in
    // Describe and is the total named in the failure lines.
    if (*count > kMaxParameters) {
        warnings.push_back("reports " + std::to_string(*count) + " parameters; described only " +
                           std::to_string(kMaxParameters));
        return kMaxParameters;
    }
    return *count;
}

// Code 6: a string for text and file parameters, a float for the rest.
void ReadDefault(const PluginLibrary& library, ParameterDescription& p, CallFailures& failures) {
    // Code 6 answers with a pointer or with float bits and does not say which, so p.type must
    // already be set. A type that could not be read takes the float path, where nothing is
    // dereferenced.
    if (IsStringParameterType(p.type)) {
        if (auto text = library.ParameterDefaultText(p.index)) {
            p.defaultText = *text;
        } else {
            failures["code 6 (default)"].push_back(p.index);
        }
    } else if (auto value = library.ParameterDefault(p.index)) {
        p.defaultValue = *value;
    } else {
        failures["code 6 (default)"].push_back(p.index);
    }
}

// Codes 35 and 36 for one option; a missing value stands in as its index.
OptionElement ReadOptionElement(const PluginLibrary& library, uint32_t index, uint32_t e,
                                CallFailures& failures) {
    OptionElement element;
    if (auto name = library.ParameterElementName(index, e)) {
        element.name = *name;
    } else {
        failures["code 35 (option name)"].push_back(index);
    }
    if (auto value = library.ParameterElementValue(index, e)) {
        element.value = *value;
    } else {
        // The parameter's index is recorded, not the option's, so five failing options add the
        // same number five times; WarnOfFailures removes the repeats.
        failures["code 36 (option value)"].push_back(index);
        element.value = static_cast<float>(e);
    }
    return element;
}

// Code 31, then each option, then whether the default is one of them.
void ReadOptions(const PluginLibrary& library, ParameterDescription& p, std::vector<std::string>& warnings,
                 CallFailures& failures) {
    const uint32_t i = p.index;
    std::optional<uint32_t> elements = library.NumParameterElements(i);
    if (!elements) {
        failures["code 31 (option count)"].push_back(i);
    } else if (*elements > kMaxElements) {
        warnings.push_back("parameter " + std::to_string(i) + " reports " + std::to_string(*elements) +
                           " options; described only " + std::to_string(kMaxElements));
        elements = kMaxElements;
    }
    // A failed count leaves no elements and the loop does not run.
    for (uint32_t e = 0; e < elements.value_or(0); ++e) {
        p.elements.push_back(ReadOptionElement(library, i, e, failures));
    }
    // Starts true when there are no options, so a parameter whose count failed does not get a
    // second complaint. The comparison is exact: with values 0, 1 and 2 a default of 1 matches,
    // while 0.5 is warned about.
    bool defaultMatches = p.elements.empty();
    for (const OptionElement& element : p.elements) {
        defaultMatches = defaultMatches || element.value == p.defaultValue;
    }
    if (!defaultMatches) {
        char value[32];
        std::snprintf(value, sizeof value, "%g", static_cast<double>(p.defaultValue));
        warnings.push_back("parameter " + std::to_string(i) + " default " + value +
                           " is the value of none of its options");
    }
}

// Codes 5, 15, 6, 41, 31/35/36 for options, 45 and 51, in that order.
ParameterDescription ReadParameter(const PluginLibrary& library, uint32_t i,
                                   std::vector<std::string>& warnings, CallFailures& failures) {
    ParameterDescription p;
    p.index = i;
    if (auto name = library.ParameterName(i)) {
        p.name = *name;
    } else {
        failures["code 5 (name)"].push_back(i);
    }
    if (auto type = library.ParameterType(i)) {
        p.type = *type;
    } else {
        failures["code 15 (type)"].push_back(i);
        p.type = ffgl::kFail;  // shows as an unknown type rather than a guessed one
    }
    ReadDefault(library, p, failures);
    p.range = library.ParameterRange(i);
    // The range is asked for whatever the type, but its absence counts as a failure for these two
    // types alone.
    if (!p.range && (p.type == ffgl::kTypeStandard || p.type == ffgl::kTypeInteger)) {
        failures["code 41 (range)"].push_back(i);
    }
    if (p.type == ffgl::kTypeOption) ReadOptions(library, p, warnings, failures);
    p.visible = library.ParameterVisible(i);
    if (!p.visible) failures["code 45 (visibility)"].push_back(i);
    // No failure is recorded here: a missing display name is left empty.
    p.displayName = library.ParameterDisplayName(i).value_or(std::string());
    return p;
}

// One line per failed code, naming the first few parameters.
void WarnOfFailures(const CallFailures& failures, uint32_t count, std::vector<std::string>& warnings) {
    // The map is ordered by its text, so "code 15 (type)" comes before "code 5 (name)" in the
    // warnings.
    for (const auto& [what, indices] : failures) {
        // An index appears once per failed element; list each parameter once.
        std::vector<uint32_t> unique;
        for (uint32_t index : indices) {
            // Comparing with the last entry is enough, because parameters are visited in ascending
            // order and repeats sit next to each other. The indices 2, 2, 2, 5 become 2, 5, and
            // with ten parameters the line ends "failed for 2 of 10 parameters (2, 5)".
            if (unique.empty() || unique.back() != index) unique.push_back(index);
        }
        std::string list;
        for (size_t k = 0; k < unique.size() && k < 8; ++k) {
            list += (k ? ", " : "") + std::to_string(unique[k]);
        }
        if (unique.size() > 8) list += ", ...";
        warnings.push_back(what + " failed for " + std::to_string(unique.size()) + " of " +
                           std::to_string(count) + " parameters (" + list + ")");
    }
}

}  // namespace

// The info record comes first, so when it is missing the exception leaves before any other query
// is sent. The failures gather across the whole loop and are written last, which puts them after
// the warnings about single parameters.
PluginDescription PluginLibrary::Describe() const {
    PluginDescription d;
    ReadInfo(*this, d);
    ReadExtendedInfo(*this, d);
    ReadCapabilities(*this, d);
    const uint32_t count = ParameterCount(*this, d.warnings);
    CallFailures failures;
    for (uint32_t i = 0; i < count; ++i) {
        d.parameters.push_back(ReadParameter(*this, i, d.warnings, failures));
    }
    WarnOfFailures(failures, count, d.warnings);
    return d;
}

}  // namespace harness
