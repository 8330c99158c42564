// Windows: a plug-in binds opengl32's exports when it loads and takes the
// rest from wglGetProcAddress inside opengl32, so there is nothing to put
// in front of its creation calls; nothing is counted and nothing fails.
#include "harness/checks/GLFaults.h"

namespace glfaults {

const char* KindName(Kind kind) {
    switch (kind) {
    case Kind::kAllocation: return "texture allocation";
    case Kind::kFramebufferCheck: return "framebuffer check";
    case Kind::kCompile: return "shader compile";
    case Kind::kLink: return "program link";
    case Kind::kObjectName: return "object name";
    }
    return "?";
}

bool Interposed() { return false; }
void Arm(bool) {}
bool Armed() { return false; }
void Reset() {}
void FailAt(Kind, int, bool) {}
void Lift() {}
void SetTag(const std::string&) {}
std::vector<Call> Calls() { return {}; }
int Count(Kind) { return 0; }

}  // namespace glfaults
