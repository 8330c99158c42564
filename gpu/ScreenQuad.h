// The full-screen quad every pass draws: two triangles over clip space, each
// vertex (u, v, x, y, z); position feeds attribute 0, uv attribute 1.
#pragma once

#include <GL/glew.h>

#include "gpu/RenderTarget.h"

namespace gpu {

class ScreenQuad {
public:
    // Makes the vertex array and buffer; false when GL refuses. Restores the
    // vertex-array and array-buffer bindings it found.
    bool Initialise();
    // Draws six vertices with the program that is current. The host's
    // vertex-array binding comes back with the host call's state guard.
    void Draw() const;
    // Deletes what Initialise made; harmless when nothing was made.
    void Release();
    bool Ready() const { return vao_ != 0; }

private:
    GLuint vao_ = 0;
    GLuint vbo_ = 0;
};

// A full-screen pass: the target bound over its whole size, the quad drawn
// with the program that is current.
inline void DrawInto(const ScreenQuad& quad, const RenderTarget& target) {
    target.BindForDrawing();
    quad.Draw();
}

}  // namespace gpu
