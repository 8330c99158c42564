// Loading of the GL entry points through GLEW, shared by every GLContext
// implementation.
#pragma once

#include <string>

namespace harness {

// Loads the entry points once per process; needs a current context the first
// time. Returns an empty string on success, else why it failed. Later calls
// return the first call's result without doing anything.
std::string LoadGLFunctionsOnce();

// glGetString of the current context as text; empty when GL has none.
std::string GLString(unsigned int name);

}  // namespace harness
