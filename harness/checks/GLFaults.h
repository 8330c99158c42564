// GL creation calls that fail on request, for a host that wants to see what
// a plug-in does when the driver runs out of memory, refuses a framebuffer,
// or fails a shader or a program.
//
// The program that links this in defines the creation entry points itself
// and exports them (see glfaults.list): a plug-in that calls them through
// the process's GL library reaches these definitions first, and one that
// asks glXGetProcAddress(ARB) or eglGetProcAddress for them (GLEW does) is
// handed them too. Each passes the call on to the GL library unless it is
// told to fail it. Only calls made while the faults are armed count, so
// the host's own creation between plug-in calls is never touched. Linux only.
//
// A failed call fails as a driver fails it:
//   allocation (glTexImage*, glTexStorage*, glRenderbufferStorage*, and a
//     buffer's data store: glBufferData, glBufferStorage and their Named
//     forms): no storage, GL_OUT_OF_MEMORY raised;
//   framebuffer check (glCheck(Named)FramebufferStatus):
//     GL_FRAMEBUFFER_UNSUPPORTED;
//   compile (glCompileShader): the shader really does not compile, with a
//     log of its own;
//   link (glLinkProgram): the program really does not link;
//   object name (glGen*, glCreate*): names of 0, GL_OUT_OF_MEMORY raised.
// The errors it raises are read through glGetError like the driver's own.
#pragma once

#include <string>
#include <vector>

namespace glfaults {

enum class Kind { kAllocation, kFramebufferCheck, kCompile, kLink, kObjectName };
constexpr int kKinds = 5;
const char* KindName(Kind kind);

// One creation call made while armed.
struct Call {
    Kind kind;
    std::string what;  // the function and what it makes, e.g. "glTexImage2D 480x270 GL_RGBA16F"
    std::string tag;   // the tag set when the call was made
    bool failed = false;
};

// Whether this program's definitions are the ones the process calls (they
// are exported and the GL library is found behind them).
bool Interposed();

// Counting and failing happen only while armed.
void Arm(bool armed);
bool Armed();

// Forgets the calls counted and the planned failure; errors already raised
// stay until read.
void Reset();
// The n-th call of `kind` (from 0, counted since Reset) fails; with
// `forGood` every later call of that kind fails too.
void FailAt(Kind kind, int n, bool forGood);
// No more failures; the counts go on.
void Lift();

// Marks the calls from now on, e.g. with the host call or the pass in progress.
void SetTag(const std::string& tag);

// Every call counted since Reset, in order.
std::vector<Call> Calls();
int Count(Kind kind);

// Arms the faults for its lifetime, for the plug-in call it brackets.
class ArmedScope {
public:
    ArmedScope() { Arm(true); }
    ~ArmedScope() { Arm(false); }
    ArmedScope(const ArmedScope&) = delete;
    ArmedScope& operator=(const ArmedScope&) = delete;
};

}  // namespace glfaults
