// Binary interface between an FFGL 2.1 host and a plug-in: the entry-point
// signatures, the function codes, the structs hosts pass by pointer and the
// constant tables. Shared by the plug-in side (ffgl/) and by our headless
// host (harness/), so both sides agree on every layout by construction.
//
// Layout rules that matter to real hosts:
//  - FFMixed is a plain C union of one 32-bit value and one pointer. It must
//    stay trivial: a user-declared constructor makes the Windows x64 ABI
//    return it through a hidden pointer instead of RAX.
//  - Numbers travel in the low 32 bits; floats as their IEEE-754 bit pattern.
//  - Pointer-returning calls signal failure with the FF_FAIL bit pattern.
#pragma once

#include <cstdint>

#include "platform/Export.h"

extern "C" {

typedef union FFMixed {
    uint32_t UIntValue;
    void* PointerValue;
} FFMixed;

typedef void* FFInstanceID;

typedef FFMixed(FFGL_CALL* FFPlugMainFn)(uint32_t functionCode, FFMixed input,
                                         FFInstanceID instance);
typedef void(FFGL_CALL* FFLogCallback)(char* message);
typedef void(FFGL_CALL* FFSetLogCallbackFn)(FFLogCallback callback);

struct FFPluginInfo {
    uint32_t apiMajorVersion;
    uint32_t apiMinorVersion;
    char uniqueId[4];   // not NUL-terminated
    char name[16];      // not NUL-terminated when 16 long
    uint32_t pluginType;
};

struct FFPluginExtendedInfo {
    uint32_t pluginMajorVersion;
    uint32_t pluginMinorVersion;
    const char* description;
    const char* about;
    uint32_t extendedDataSize;
    void* extendedDataBlock;
};

struct FFSetParameter {
    uint32_t parameterNumber;
    FFMixed newValue;
};

struct FFParameterElement {  // codes 35 and 36
    uint32_t parameterNumber;
    uint32_t elementNumber;
};

struct FFSetParameterElementValue {
    uint32_t parameterNumber;
    uint32_t elementNumber;
    FFMixed newValue;
};

struct FFRange {
    float min;
    float max;
};

struct FFGetRange {
    uint32_t parameterNumber;
    FFRange range;
};

struct FFFileExtensionQuery {
    uint32_t parameterNumber;
    uint32_t extensionNumber;
};

struct FFSeparatorQuery {
    uint32_t parameterNumber;
    uint32_t separatorIndex;
};

struct FFStringBuffer {
    char* address;
    uint32_t maxToWrite;
};

struct FFGetString {  // codes 50 and 51
    uint32_t parameterNumber;
    FFStringBuffer buffer;
};

struct FFBeatInfo {  // 2.1 layout: two floats
    float bpm;
    float barPhase;
};

struct FFHostInfo {
    const char* name;
    const char* version;
};

struct FFGLViewport {
    uint32_t x;
    uint32_t y;
    uint32_t width;
    uint32_t height;
};

struct FFGLTexture {
    uint32_t width;           // used image size
    uint32_t height;
    uint32_t hardwareWidth;   // allocated texture size
    uint32_t hardwareHeight;
    uint32_t handle;          // GL texture name
};

struct FFProcessOpenGL {
    uint32_t numInputTextures;
    FFGLTexture** inputTextures;
    uint32_t hostFbo;
};

struct FFThumbnail {
    uint32_t width;
    uint32_t height;
    void* rgbaPixelBuffer;
};

struct FFParamEvent {
    uint32_t parameterNumber;
    uint64_t eventFlags;
};

struct FFGetParamEvents {
    uint32_t numEvents;
    FFParamEvent* events;
};

}  // extern "C"

namespace ffgl {

constexpr uint32_t kSuccess = 0;
constexpr uint32_t kFail = 0xFFFFFFFFu;
constexpr uint32_t kTrue = 1;
constexpr uint32_t kFalse = 0;

enum FunctionCode : uint32_t {
    kGetInfo = 0,
    kRetiredInitialise = 1,
    kDeinitialise = 2,
    kRetiredProcessFrame = 3,
    kGetNumParameters = 4,
    kGetParameterName = 5,
    kGetParameterDefault = 6,
    kGetParameterDisplay = 7,
    kSetParameter = 8,
    kGetParameter = 9,
    kGetPluginCaps = 10,
    kRetiredInstantiate = 11,
    kRetiredDeinstantiate = 12,
    kGetExtendedInfo = 13,
    kRetiredProcessFrameCopy = 14,
    kGetParameterType = 15,
    kGetInputStatus = 16,
    kProcessOpenGL = 17,
    kInstantiateGL = 18,
    kDeinstantiateGL = 19,
    kSetTime = 20,
    kConnect = 21,
    kDisconnect = 22,
    kResize = 23,
    kGetNumParameterElements = 31,
    kGetParameterUsage = 32,
    kGetPluginShortName = 33,
    kInitialiseV2 = 34,
    kGetParameterElementName = 35,
    kGetParameterElementValue = 36,
    kSetParameterElementValue = 37,
    kSetBeatInfo = 38,
    kSetHostInfo = 39,
    kSetSampleRate = 40,
    kGetRange = 41,
    kGetThumbnail = 42,
    kGetNumFileParameterExtensions = 43,
    kGetFileParameterExtension = 44,
    kGetParameterVisibility = 45,
    kGetParameterEvents = 46,
    kGetNumElementSeparators = 47,
    kGetSeparatorElementIndex = 48,
    kEnablePluginCap = 49,
    kGetParameterGroup = 50,
    kGetParameterDisplayName = 51,
};

enum PluginType : uint32_t { kEffect = 0, kSource = 1, kMixer = 2 };

enum Capability : uint32_t {
    kCapSetTime = 5,
    kCapMinimumInputFrames = 10,
    kCapMaximumInputFrames = 11,
    kCapTopLeftTextureOrientation = 16,
};

enum ParameterType : uint32_t {
    kTypeBoolean = 0,
    kTypeEvent = 1,
    kTypeRed = 2,
    kTypeGreen = 3,
    kTypeBlue = 4,
    kTypeXPos = 5,
    kTypeYPos = 6,
    kTypeStandard = 10,
    kTypeOption = 11,
    kTypeBuffer = 12,
    kTypeInteger = 13,
    kTypeFile = 14,
    kTypeText = 100,
    kTypeHue = 200,
    kTypeSaturation = 201,
    kTypeBrightness = 202,
    kTypeAlpha = 203,
};

constexpr uint32_t kInputNotInUse = 0;
constexpr uint32_t kInputInUse = 1;
constexpr uint32_t kUsageStandard = 0;

inline FFMixed MixedUInt(uint32_t v) {
    FFMixed m;
    m.PointerValue = nullptr;  // defined upper half on 64-bit targets
    m.UIntValue = v;
    return m;
}

inline FFMixed MixedPointer(const void* p) {
    FFMixed m;
    m.PointerValue = const_cast<void*>(p);
    return m;
}

inline FFMixed MixedFloat(float f) {
    uint32_t bits;
    static_assert(sizeof bits == sizeof f, "float must be 32 bits");
    __builtin_memcpy(&bits, &f, sizeof bits);
    return MixedUInt(bits);
}

inline float FloatOf(FFMixed m) {
    float f;
    __builtin_memcpy(&f, &m.UIntValue, sizeof f);
    return f;
}

// Failure value of the calls that answer with a pointer.
inline FFMixed MixedFailPointer() {
    return MixedPointer(reinterpret_cast<void*>(static_cast<uintptr_t>(kFail)));
}

}  // namespace ffgl

static_assert(sizeof(FFMixed) == sizeof(void*), "FFMixed is pointer-sized");
static_assert(sizeof(FFPluginInfo) == 32, "info record layout");
static_assert(sizeof(FFGLViewport) == 16, "viewport layout");
static_assert(sizeof(FFGLTexture) == 20, "texture record layout");
static_assert(sizeof(FFBeatInfo) == 8, "2.1 beat info layout");
static_assert(sizeof(FFGetRange) == 12, "range query layout");
#if UINTPTR_MAX == 0xFFFFFFFFFFFFFFFFu
static_assert(sizeof(FFPluginExtendedInfo) == 40, "extended info layout");
static_assert(sizeof(FFSetParameter) == 16, "set parameter layout");
static_assert(sizeof(FFProcessOpenGL) == 24, "process struct layout");
static_assert(sizeof(FFGetString) == 24, "string query layout");
static_assert(sizeof(FFParamEvent) == 16, "event record layout");
static_assert(sizeof(FFThumbnail) == 16, "thumbnail layout");
#endif
