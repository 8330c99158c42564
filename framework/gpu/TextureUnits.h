// Binding 2D textures to numbered units, the way every pass does it.
#pragma once

#include <GL/glew.h>

namespace fx {

// Makes `unit` active and binds `texture` (0 unbinds) to it.
inline void BindTextureUnit(int unit, GLuint texture) {
    glActiveTexture(GL_TEXTURE0 + unit);
    glBindTexture(GL_TEXTURE_2D, texture);
}

// Unbinds units count-1 down to 0, which leaves unit 0 active as hosts
// expect after a call.
inline void UnbindTextureUnits(int count) {
    for (int unit = count - 1; unit >= 0; --unit) BindTextureUnit(unit, 0);
}

}  // namespace fx
