#pragma once

namespace ffgl {

// Loads the OpenGL entry points (GLEW) with the current context, once per
// process. A failure with a context current is remembered: every later call
// fails too. Without a current context it fails and tries again next time.
bool EnsureGLEntryPoints();

}  // namespace ffgl
