#pragma once

namespace ffgl {

// Loads the OpenGL entry points (GLEW) with the current context, once per
// process. A failure is remembered: every later call fails too.
bool EnsureGLEntryPoints();

}  // namespace ffgl
