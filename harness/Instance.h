// One plug-in instance, made and driven the way a VJ host does: made with a
// viewport while a GL context is current, then per frame time, beat,
// parameters and a process call into the host's framebuffer.
//
// Every GL-touching call (construction, Resize, Process*, Deinstantiate and
// the destructor) needs the context the instance was made in to be current.
// The PluginLibrary must outlive the instance.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ffgl/FFGLABI.h"

namespace harness {

class HostFramebuffer;
class PluginLibrary;
class Texture;

class Instance {
public:
    // Code 18. Throws harness::Error when the plug-in answers with a failed
    // pointer.
    Instance(PluginLibrary& library, const FFGLViewport& viewport);
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;
    Instance(Instance&& other) noexcept;
    Instance& operator=(Instance&& other) noexcept;
    // De-instantiates if that has not happened yet.
    ~Instance();

    FFInstanceID Id() const { return id_; }
    bool IsAlive() const { return id_ != nullptr; }
    PluginLibrary& Library() const { return *library_; }

    // Any code with this instance's id, for misuse tests.
    FFMixed Call(uint32_t code, FFMixed input) const;

    bool SetTime(double seconds);                   // code 20
    bool SetBeatInfo(float bpm, float barPhase);    // code 38
    bool SetParameter(uint32_t index, float value); // code 8, float bits
    // Code 8 for text and file parameters; the plug-in must copy the text.
    bool SetParameterText(uint32_t index, const std::string& text);
    // Code 9. Empty when the bits are FF_FAIL.
    std::optional<float> GetParameter(uint32_t index) const;
    // Code 9 for text and file parameters.
    std::optional<std::string> GetParameterText(uint32_t index) const;
    // Code 7: the text a host shows for the current value, read up to its NUL
    // or `limit` bytes. Some plug-ins leave a text of exactly 16 characters
    // unterminated in a 16-byte buffer; a host that must cope passes 16.
    std::optional<std::string> ParameterDisplayText(uint32_t index, size_t limit = 4096) const;
    // Code 51 for this instance, same buffer protocol as the global query.
    std::optional<std::string> ParameterDisplayName(uint32_t index, uint32_t capacity = 256) const;
    bool Resize(const FFGLViewport& viewport);      // code 23

    // Code 17 with exactly this array of record pointers (null entries are
    // sent as null: an input the host has no frame for) and this host FBO
    // name. Nothing is bound on the way, so the caller controls the entry
    // state completely.
    bool Process(const std::vector<FFGLTexture*>& inputs, uint32_t hostFbo);
    // The usual frame: binds the target and sets its viewport, then code 17
    // with the textures' records (null textures as null pointers) and the
    // target's FBO name.
    bool ProcessFrame(const HostFramebuffer& target, const std::vector<const Texture*>& inputs);

    // Code 19. The instance is dead afterwards whatever the plug-in answers.
    bool Deinstantiate();

private:
    PluginLibrary* library_;
    FFInstanceID id_ = nullptr;
};

}  // namespace harness
