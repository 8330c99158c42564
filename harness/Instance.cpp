/*
 * Wraps the life of one plug-in instance, from instantiation to deinstantiation, in typed calls.
 * Once the constructor has obtained id_, requests carry it to the library with their argument
 * packed into an FFMixed, and the answer is turned into a bool or an optional. The library is held
 * by plain pointer and must outlive the instance. Moving hands id_ over and leaves null behind, so
 * two objects do not end the same instance.
 */
#include "harness/Instance.h"

#include <utility>

#include "harness/Error.h"
#include "harness/HostFramebuffer.h"
#include "harness/PluginLibrary.h"
#include "harness/Texture.h"

namespace harness {

Instance::Instance(PluginLibrary& library, const FFGLViewport& viewport) : library_(&library) {
    const FFMixed answer = library.Call(ffgl::kInstantiateGL, ffgl::MixedPointer(&viewport));
    // A throw here means the destructor will not run, so a refused instantiation is not followed
    // by a deinstantiate call.
    if (IsFailPointer(answer)) {
        throw Error("the plug-in refused to make an instance (code 18) for viewport " +
                    std::to_string(viewport.x) + "," + std::to_string(viewport.y) + " " +
                    std::to_string(viewport.width) + "x" + std::to_string(viewport.height));
    }
    id_ = answer.PointerValue;
}

Instance::Instance(Instance&& other) noexcept
    : library_(other.library_), id_(std::exchange(other.id_, nullptr)) {}

Instance& Instance::operator=(Instance&& other) noexcept {
    if (this != &other) {
        // The instance held so far has to end through its own library, so this comes before
        // library_ is overwritten.
        if (IsAlive()) Deinstantiate();
        library_ = other.library_;
        id_ = std::exchange(other.id_, nullptr);
    }
    return *this;
}

Instance::~Instance() {
    if (IsAlive()) Deinstantiate();
}

FFMixed Instance::Call(uint32_t code, FFMixed input) const {
    return library_->Call(code, input, id_);
}

bool Instance::SetTime(double seconds) {
    return IsSuccess(Call(ffgl::kSetTime, ffgl::MixedPointer(&seconds)));
}

bool Instance::SetBeatInfo(float bpm, float barPhase) {
    // A local passed by address: the pointer is good only until the call returns.
    FFBeatInfo beat{bpm, barPhase};
    return IsSuccess(Call(ffgl::kSetBeatInfo, ffgl::MixedPointer(&beat)));
}

bool Instance::SetParameter(uint32_t index, float value) {
    FFSetParameter set{};
    set.parameterNumber = index;
    set.newValue = ffgl::MixedFloat(value);
    return IsSuccess(Call(ffgl::kSetParameter, ffgl::MixedPointer(&set)));
}

bool Instance::SetParameterText(uint32_t index, const std::string& text) {
    FFSetParameter set{};
    set.parameterNumber = index;
    set.newValue = ffgl::MixedPointer(text.c_str());
    return IsSuccess(Call(ffgl::kSetParameter, ffgl::MixedPointer(&set)));
}

std::optional<float> Instance::GetParameter(uint32_t index) const {
    const FFMixed answer = Call(ffgl::kGetParameter, ffgl::MixedUInt(index));
    // The failure code is tested on the raw bits, before they are read as a float.
    if (answer.UIntValue == ffgl::kFail) return std::nullopt;
    return ffgl::FloatOf(answer);
}

std::optional<std::string> Instance::GetParameterText(uint32_t index) const {
    return StringFromAnswer(Call(ffgl::kGetParameter, ffgl::MixedUInt(index)));
}

std::optional<std::string> Instance::ParameterDisplayText(uint32_t index, size_t limit) const {
    return StringFromAnswer(Call(ffgl::kGetParameterDisplay, ffgl::MixedUInt(index)), limit);
}

std::optional<std::string> Instance::ParameterDisplayName(uint32_t index, uint32_t capacity) const {
    return library_->ParameterDisplayName(index, id_, capacity);
}

bool Instance::Resize(const FFGLViewport& viewport) {
    return IsSuccess(Call(ffgl::kResize, ffgl::MixedPointer(&viewport)));
}

bool Instance::Process(const std::vector<FFGLTexture*>& inputs, uint32_t hostFbo) {
    // A copy, so a plug-in writing into the array cannot touch the caller's.
    std::vector<FFGLTexture*> pointers = inputs;
    FFProcessOpenGL process{};
    process.numInputTextures = static_cast<uint32_t>(pointers.size());
    // An empty input list is passed as a count of 0 and a null array, because data() of an empty
    // vector need not be null.
    process.inputTextures = pointers.empty() ? nullptr : pointers.data();
    process.hostFbo = hostFbo;
    return IsSuccess(Call(ffgl::kProcessOpenGL, ffgl::MixedPointer(&process)));
}

bool Instance::ProcessFrame(const HostFramebuffer& target,
                            const std::vector<const Texture*>& inputs) {
    // Reserved up front: the pointers below must stay valid.
    std::vector<FFGLTexture> records;
    records.reserve(inputs.size());
    std::vector<FFGLTexture*> pointers;
    // A null input keeps its place: {A, null, B} makes two records and the pointers {&records[0],
    // null, &records[1]}, so the indices still match the caller's.
    for (const Texture* texture : inputs) {
        if (texture) {
            records.push_back(texture->Record());
            pointers.push_back(&records.back());
        } else {
            pointers.push_back(nullptr);
        }
    }
    // The target stays bound after the call; the previous framebuffer binding and viewport are not
    // put back.
    target.Bind();
    return Process(pointers, target.Fbo());
}

bool Instance::Deinstantiate() {
    const bool ok = IsSuccess(Call(ffgl::kDeinstantiateGL, ffgl::MixedUInt(0)));
    // Cleared even when the plug-in reports failure, so the old id is not passed to it again.
    id_ = nullptr;
    return ok;
}

}  // namespace harness
