// The host's log, as far as the host gave us one (SetLogCallback): what the
// plug-in refused and why, so a host developer can see why a call failed.
#pragma once

#include <cstdint>
#include <string>

#include "ffgl/FFGLABI.h"

namespace ffgl {

// `name` starts every line: the plug-in's name.
void SetHostLogCallback(FFLogCallback callback, const std::string& name);
// One line to the host's log, after the plug-in's name; nothing when the
// host gave no callback.
void LogToHost(const std::string& message);

enum class Refusal : unsigned {
    kHandle,     // a call for an instance that does not exist
    kValue,      // a value that is not a number
    kInput,      // a frame whose input record cannot be drawn from
    kSize,       // a frame at a size this GL context cannot make
    kResources,  // a frame whose own GL resources could not be made
};

// Each kind of refusal is logged once per owner (an instance, or the process
// for calls that reach no instance), so a host retrying every frame does not
// flood its log.
class RefusalLog {
public:
    void Note(Refusal kind, const std::string& message);

private:
    uint32_t logged_ = 0;
};

}  // namespace ffgl
