// The two exported entry points. plugMain decodes each host call, checks it
// against what is alive, and forwards plain values to the plug-in objects.
// No exception and no null or stale host pointer gets past this file: a
// misbehaving host is answered with the failure code.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "ffgl/FFGLABI.h"
#include "ffgl/GLLoader.h"
#include "ffgl/HostLog.h"
#include "ffgl/PluginSetup.h"

namespace ffgl {
namespace {

using ffglqs::Param;
using ffglqs::ParamOption;
using ffglqs::Plugin;

// std::map does not move its elements, so a pointer to a record stays good until that entry is
// erased.
struct InstanceRecord {
    std::unique_ptr<Plugin> plugin;
    std::string displayText;  // keeps the last display text alive for the host
};

// Everything in here is read and written with the mutex held; plugMain takes it for the whole of
// each call, so the helpers below lock nothing themselves.
struct Registry {
    std::mutex mutex;
    // Describes the parameters before any instance exists; never gets GL.
    std::unique_ptr<Plugin> prototype;
    // Handles are tokens that are never reused, so a handle the host kept
    // after removing its instance can never reach another instance.
    std::map<uintptr_t, InstanceRecord> instances;
    // Starts at 1 so that no handle is ever 0, which is what a null handle looks up.
    uintptr_t nextToken = 1;
    // Refusals of calls that reach no instance.
    RefusalLog refusals;
};

Registry& GetRegistry() {
    // Lives until the library is unloaded, so a host that unloads the
    // plug-in gets every allocation back.
    static Registry registry;
    return registry;
}

const FFMixed kFailResult = MixedUInt(kFail);
const FFMixed kSuccessResult = MixedUInt(kSuccess);

// Made on first need, and made again if a call needs it after kDeinitialise dropped it. If the
// factory throws, the pointer stays null and the next call tries again.
Plugin* Prototype(Registry& registry) {
    if (!registry.prototype) registry.prototype = GetPluginSetup().factory();
    return registry.prototype.get();
}

// The handle is compared as a number and never dereferenced, so a stale or invented one simply
// finds nothing.
InstanceRecord* FindInstance(Registry& registry, FFInstanceID id) {
    auto it = registry.instances.find(reinterpret_cast<uintptr_t>(id));
    return it == registry.instances.end() ? nullptr : &it->second;
}

// The parameter at a host index, or null.
Param* ParamAt(Plugin* plugin, uint32_t index) {
    // The index is unsigned, so this one comparison covers every bad value the host can send.
    if (!plugin || index >= plugin->GetParams().size()) return nullptr;
    return plugin->GetParams()[index].get();
}

// Null both for an index out of range and for a parameter that is not an option, so callers need a
// single check.
ParamOption* OptionAt(Plugin* plugin, uint32_t index) {
    return dynamic_cast<ParamOption*>(ParamAt(plugin, index));
}

// Copies text into a host buffer of `capacity` bytes. The protocol asks for
// no terminator, but one is added when it fits, for hosts that forget to
// clear their buffer.
uint32_t CopyToHostBuffer(const std::string& text, const FFStringBuffer& buffer) {
    if (!buffer.address) return kFail;
    // Text too long is cut without an error: 20 characters into 16 bytes copies 16 and adds no
    // terminator, while 5 characters copies 5 and puts the terminator at index 5.
    const size_t n = text.size() < buffer.maxToWrite ? text.size() : buffer.maxToWrite;
    std::memcpy(buffer.address, text.data(), n);
    if (n < buffer.maxToWrite) buffer.address[n] = '\0';
    return kSuccess;
}

ffglqs::Viewport ToViewport(const FFGLViewport& v) {
    return {static_cast<int32_t>(v.x), static_cast<int32_t>(v.y), static_cast<int32_t>(v.width),
            static_cast<int32_t>(v.height)};
}

// Registers the new plug-in as the last step, so a failure at any earlier point leaves no instance
// behind and uses up no token; the unique_ptr destroys the half-made object.
FFMixed InstantiateGL(Registry& registry, const FFGLViewport* viewport) {
    if (!viewport) return MixedFailPointer();
    Plugin* prototype = Prototype(registry);
    std::unique_ptr<Plugin> plugin = GetPluginSetup().factory();
    // A new instance starts from the declared defaults, exactly as the
    // parameter-describing instance reports them to the host.
    const auto& params = plugin->GetParams();
    // The loop below indexes the prototype's list with this list's positions, so the two lengths
    // have to match.
    if (params.size() != prototype->GetParams().size()) return MixedFailPointer();
    for (size_t i = 0; i < params.size(); ++i)
        if (!params[i]->SetValue(prototype->GetParams()[i]->GetDefault()))
            return MixedFailPointer();
    // Has to come before InitGL: GLEW's function pointers are null until it has loaded them.
    if (!EnsureGLEntryPoints()) return MixedFailPointer();
    uint32_t result = kFail;
    // Caught here and not left to plugMain, so that a throwing InitGL still gets the DeInitGL
    // below while the plug-in exists.
    try {
        result = plugin->InitGL(ToViewport(*viewport));
    } catch (...) {
        result = kFail;
    }
    if (result != kSuccess) {
        // InitGL has already undone its work; the second pass is what every
        // failed instantiation gets, so the clean-up must tolerate it.
        plugin->DeInitGL();
        return MixedFailPointer();
    }
    // Tokens 1, 2, 3 become handles 16, 32, 48, aligned like real pointers though they point at
    // nothing. The shifted value is also the map key, so FindInstance needs no conversion back.
    const uintptr_t token = registry.nextToken++ << 4;
    registry.instances[token].plugin = std::move(plugin);
    return MixedPointer(reinterpret_cast<void*>(token));
}

// Calls that need no instance.
FFMixed GlobalCall(Registry& registry, uint32_t code, FFMixed input) {
    const PluginSetup& setup = GetPluginSetup();
    switch (code) {
        case kGetInfo:
            return MixedPointer(&setup.info);
        case kGetExtendedInfo:
            return MixedPointer(&setup.extendedInfo);
        case kInitialiseV2:
            // Builds the describing instance now, so a factory that throws makes initialisation
            // itself fail.
            Prototype(registry);
            return kSuccessResult;
        case kDeinitialise:
            // Drops only the describing instance; live instances stay until each is removed. Names
            // and labels handed out from the prototype point into its strings and end with it.
            registry.prototype.reset();
            return kSuccessResult;
        case kGetNumParameters:
            return MixedUInt(static_cast<uint32_t>(Prototype(registry)->GetParams().size()));
        case kGetParameterName: {
            Param* param = ParamAt(Prototype(registry), input.UIntValue);
            // The pointer goes into the prototype's own string, so nothing is copied and the host
            // frees nothing. A bad index gives null, not a failure code.
            return MixedPointer(param ? param->GetName().c_str() : nullptr);
        }
        case kGetParameterDefault: {
            Param* param = ParamAt(Prototype(registry), input.UIntValue);
            return param ? MixedFloat(param->GetDefault()) : kFailResult;
        }
        case kGetParameterType: {
            Param* param = ParamAt(Prototype(registry), input.UIntValue);
            return param ? MixedUInt(param->GetType()) : kFailResult;
        }
        case kGetPluginCaps: {
            Plugin* prototype = Prototype(registry);
            switch (input.UIntValue) {
                case kCapSetTime: return MixedUInt(kTrue);
                case kCapMinimumInputFrames: return MixedUInt(prototype->GetMinInputs());
                case kCapMaximumInputFrames: return MixedUInt(prototype->GetMaxInputs());
                // A capability not listed here is reported as unsupported.
                default: return MixedUInt(kFalse);
            }
        }
        case kGetNumParameterElements: {
            Param* param = ParamAt(Prototype(registry), input.UIntValue);
            return param ? MixedUInt(param->GetElementCount()) : kFailResult;
        }
        case kGetParameterUsage:
            return ParamAt(Prototype(registry), input.UIntValue) ? MixedUInt(kUsageStandard)
                                                                 : kFailResult;
        case kGetPluginShortName:
            return MixedPointer(nullptr);
        case kGetParameterElementName: {
            auto* query = static_cast<const FFParameterElement*>(input.PointerValue);
            if (!query) return MixedPointer(nullptr);
            ParamOption* option = OptionAt(Prototype(registry), query->parameterNumber);
            // Checked before GetLabel, which throws on a bad element; plugMain would then answer
            // with a number where the host expects a pointer.
            if (!option || query->elementNumber >= option->GetElementCount())
                return MixedPointer(nullptr);
            return MixedPointer(option->GetLabel(query->elementNumber).c_str());
        }
        case kGetParameterElementValue: {
            auto* query = static_cast<const FFParameterElement*>(input.PointerValue);
            if (!query) return kFailResult;
            ParamOption* option = OptionAt(Prototype(registry), query->parameterNumber);
            if (!option || query->elementNumber >= option->GetElementCount()) return kFailResult;
            // An element's value is its index: element 2 answers 2.0, and sending 2.0 back through
            // kSetParameter selects element 2.
            return MixedFloat(static_cast<float>(query->elementNumber));
        }
        case kGetRange: {
            auto* query = static_cast<FFGetRange*>(input.PointerValue);
            if (!query) return kFailResult;
            Param* param = ParamAt(Prototype(registry), query->parameterNumber);
            if (!param) return kFailResult;
            // The answer goes into the host's own struct and the return value just tells success.
            // An option with four labels reports 0 to 3.
            query->range = param->GetRange();
            return kSuccessResult;
        }
        case kGetThumbnail: {
            auto* query = static_cast<FFThumbnail*>(input.PointerValue);
            // Zeroed even though the call fails, so a host that ignores the failure code finds an
            // empty size and not leftover values.
            if (query) query->width = query->height = 0;
            return kFailResult;  // no thumbnail
        }
        case kGetNumFileParameterExtensions:
            return ParamAt(Prototype(registry), input.UIntValue) ? MixedUInt(0) : kFailResult;
        case kGetParameterVisibility:
            return ParamAt(Prototype(registry), input.UIntValue) ? MixedUInt(1) : kFailResult;
        case kGetNumElementSeparators:
            return ParamAt(Prototype(registry), input.UIntValue) ? MixedUInt(0) : kFailResult;
        case kGetParameterGroup: {
            auto* query = static_cast<FFGetString*>(input.PointerValue);
            if (!query || !ParamAt(Prototype(registry), query->parameterNumber))
                return kFailResult;
            // No parameter belongs to a group, so the text is empty: the buffer gets a lone
            // terminator if it has room for one.
            return MixedUInt(CopyToHostBuffer(std::string(), query->buffer));
        }
        // Reached only with a null handle; plugMain sends the same code with a handle to
        // InstanceCall.
        case kGetParameterDisplayName: {
            auto* query = static_cast<FFGetString*>(input.PointerValue);
            if (!query) return kFailResult;
            Param* param = ParamAt(Prototype(registry), query->parameterNumber);
            if (!param) return kFailResult;
            return MixedUInt(CopyToHostBuffer(param->GetDisplayName(), query->buffer));
        }
        case kInstantiateGL:
            return InstantiateGL(registry, static_cast<const FFGLViewport*>(input.PointerValue));
        default:
            // Retired codes (1, 3, 11, 12, 14) refuse FFGL 1.x hosts; file
            // extensions (44) and separators (48) have nothing to name.
            return code == kGetFileParameterExtension ? MixedFailPointer() : kFailResult;
    }
}

// Copies the host's structs into plain values, so the plug-in holds no host pointer once the frame
// starts. With eight textures announced and a plug-in that takes one, one is read; a null array
// counts as no inputs.
ffglqs::FrameData DecodeFrame(const FFProcessOpenGL& process, uint32_t maxInputs) {
    ffglqs::FrameData frame;
    frame.hostFbo = process.hostFbo;
    // The host's array length is only what it claims; read no further than
    // the inputs this plug-in takes.
    const uint32_t count = process.inputTextures ? std::min(process.numInputTextures, maxInputs) : 0;
    for (uint32_t i = 0; i < count; ++i) {
        // A null entry still takes up a slot, so position i in the frame remains the host's input
        // i.
        const FFGLTexture* texture = process.inputTextures[i];
        if (texture)
            frame.inputs.push_back(ffglqs::TextureRecord{texture->width, texture->height,
                                                         texture->hardwareWidth,
                                                         texture->hardwareHeight, texture->handle});
        else
            frame.inputs.push_back(std::nullopt);
    }
    return frame;
}

// Calls that act on one live instance.
FFMixed InstanceCall(Registry& registry, uint32_t code, FFMixed input, FFInstanceID id) {
    InstanceRecord* record = FindInstance(registry, id);
    if (!record) {
        // There is no instance to own this refusal, so the registry's log keeps it: one line per
        // process, whichever handle or call was wrong.
        registry.refusals.Note(Refusal::kHandle, "call " + std::to_string(code) +
                                                     " refused: no such instance (null, or "
                                                     "already removed)");
        // The display call answers with a pointer, so its failure has to be the failure pointer.
        return code == kGetParameterDisplay ? MixedFailPointer() : kFailResult;
    }
    Plugin* plugin = record->plugin.get();
    switch (code) {
        case kDeinstantiateGL:
            // Comes before the erase because the destructor does not run the clean-up hook. Once
            // the entry is erased, record and plugin both dangle, so nothing after it may use
            // them.
            plugin->DeInitGL();
            registry.instances.erase(reinterpret_cast<uintptr_t>(id));
            return kSuccessResult;
        case kProcessOpenGL: {
            auto* process = static_cast<const FFProcessOpenGL*>(input.PointerValue);
            if (!process) return kFailResult;
            return MixedUInt(plugin->ProcessOpenGL(DecodeFrame(*process, plugin->GetMaxInputs())));
        }
        case kSetParameter: {
            auto* set = static_cast<const FFSetParameter*>(input.PointerValue);
            if (!set) return kFailResult;
            Param* param = ParamAt(plugin, set->parameterNumber);
            if (!param) return kFailResult;
            const float value = FloatOf(set->newValue);
            // A range refuses NaN and infinity and keeps its previous value. An option accepts
            // anything and falls back to element 0, so it never gets into this branch.
            if (!param->SetValue(value)) {
                plugin->Refusals().Note(Refusal::kValue, "parameter \"" + param->GetName() +
                                                             "\" refused " + std::to_string(value) +
                                                             ": not a finite number");
                return kFailResult;
            }
            return kSuccessResult;
        }
        case kGetParameter: {
            Param* param = ParamAt(plugin, input.UIntValue);
            // Answers the value as stored, not the clamped one the frame uses: a parameter clamped
            // to 1 that was sent 1.5 reads back 1.5.
            return param ? MixedFloat(param->GetValue()) : kFailResult;
        }
        case kGetParameterDisplay: {
            Param* param = ParamAt(plugin, input.UIntValue);
            if (!param) return MixedFailPointer();
            // Stored in the record because the host gets a bare pointer. The next display query on
            // this instance, for whatever parameter, overwrites the text.
            record->displayText = param->GetDisplayText();
            return MixedPointer(record->displayText.c_str());
        }
        case kGetInputStatus:
            // Answers from the index alone: each input below the maximum counts as in use, whether
            // or not a frame has supplied it.
            return input.UIntValue < plugin->GetMaxInputs() ? MixedUInt(kInputInUse) : kFailResult;
        case kSetTime: {
            auto* seconds = static_cast<const double*>(input.PointerValue);
            if (!seconds) return kFailResult;
            // A NaN stored here would go into the time base with the next frame.
            if (!std::isfinite(*seconds)) {
                plugin->Refusals().Note(Refusal::kValue, "host time refused: not a finite number");
                return kFailResult;
            }
            // Only stored; the time base takes it up when the next frame is processed.
            plugin->SetHostTime(*seconds);
            return kSuccessResult;
        }
        case kSetBeatInfo: {
            auto* beat = static_cast<const FFBeatInfo*>(input.PointerValue);
            if (!beat) return kFailResult;
            // Both values are checked before either is stored, so a refused call leaves the
            // previous tempo and phase together.
            if (!std::isfinite(beat->bpm) || !std::isfinite(beat->barPhase)) {
                plugin->Refusals().Note(Refusal::kValue,
                                        "beat info refused: tempo or bar phase not a finite number");
                return kFailResult;
            }
            plugin->SetBeatInfo(beat->bpm, beat->barPhase);
            return kSuccessResult;
        }
        case kResize: {
            auto* viewport = static_cast<const FFGLViewport*>(input.PointerValue);
            if (!viewport) return kFailResult;
            // Does no GL work: the new size shows up in the resolution uniform the next time a
            // frame sets it.
            plugin->Resize(ToViewport(*viewport));
            return kSuccessResult;
        }
        case kGetParameterEvents: {
            auto* query = static_cast<FFGetParamEvents*>(input.PointerValue);
            if (!query) return kFailResult;
            query->numEvents = 0;  // this plug-in never raises events
            return kSuccessResult;
        }
        case kGetParameterDisplayName: {
            auto* query = static_cast<FFGetString*>(input.PointerValue);
            if (!query) return kFailResult;
            Param* param = ParamAt(plugin, query->parameterNumber);
            if (!param) return kFailResult;
            return MixedUInt(CopyToHostBuffer(param->GetDisplayName(), query->buffer));
        }
        // Accepted and ignored: nothing here depends on them, and a failure code would tell the
        // host something went wrong.
        case kConnect:
        case kDisconnect:
        case kSetHostInfo:
        case kSetSampleRate:
            return kSuccessResult;
        default:
            // Includes setting buffer elements (no buffer parameters) and
            // enabling the top-left orientation (not supported).
            return kFailResult;
    }
}

// Decides who answers a call. A code for one instance has to be listed here as well as handled in
// InstanceCall, or it ends up in GlobalCall's default and fails. Two listed codes,
// kSetParameterElementValue and kEnablePluginCap, are refused by InstanceCall's default, but an
// unknown handle is still noted first. kGetParameterDisplayName is left out because its route
// depends on the handle.
bool IsInstanceCall(uint32_t code) {
    switch (code) {
        case kGetParameterDisplay:
        case kSetParameter:
        case kGetParameter:
        case kGetInputStatus:
        case kProcessOpenGL:
        case kDeinstantiateGL:
        case kSetTime:
        case kConnect:
        case kDisconnect:
        case kResize:
        case kSetParameterElementValue:
        case kSetBeatInfo:
        case kSetHostInfo:
        case kSetSampleRate:
        case kGetParameterEvents:
        case kEnablePluginCap:
            return true;
        default:
            return false;
    }
}

}  // namespace
}  // namespace ffgl

// Holds the registry lock for the whole call, so calls for different instances also run one after
// another. The host's log callback can run inside it, and must not call plugMain again on the same
// thread, since std::mutex is not recursive. The catch is needed because an exception must not
// cross the C boundary into the host.
extern "C" FFGL_EXPORT FFMixed FFGL_CALL plugMain(uint32_t functionCode, FFMixed input,
                                                  FFInstanceID instance) {
    using namespace ffgl;
    try {
        Registry& registry = GetRegistry();
        std::lock_guard<std::mutex> lock(registry.mutex);
        // The display name is per instance when the host names one, and
        // answered from the parameter description when it does not.
        if (IsInstanceCall(functionCode) ||
            (functionCode == kGetParameterDisplayName && instance != nullptr))
            return InstanceCall(registry, functionCode, input, instance);
        return GlobalCall(registry, functionCode, input);
    } catch (...) {
        // The failure has to have the shape the host expects: these two codes answer with a
        // pointer, so a plain kFail number would be misread.
        return functionCode == kInstantiateGL || functionCode == kGetParameterDisplay
                   ? MixedFailPointer()
                   : MixedUInt(kFail);
    }
}

extern "C" FFGL_EXPORT void FFGL_CALL SetLogCallback(FFLogCallback callback) {
    // What the plug-in refuses goes there, once per kind per instance.
    const FFPluginInfo& info = ffgl::GetPluginSetup().info;
    // The name field may be filled to its last byte with no terminator, so the length is bounded
    // by the field's size; reading it as an ordinary C string could run on into the next field.
    ffgl::SetHostLogCallback(callback, std::string(info.name, strnlen(info.name, sizeof info.name)));
}
