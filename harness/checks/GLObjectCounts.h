// Live GL objects of the current context, counted by asking GL about every
// name from 1 to a limit. A host counts before making an instance and after
// removing it: any object left over was leaked by the plug-in.
//
// GL counts an object only once it exists: a texture, framebuffer,
// renderbuffer, vertex array or query name from glGen* becomes one when it
// is first bound (or begun), and a deleted shader still attached to a
// program lives on until it is detached. Names above the limit are not seen,
// so pick a limit well above what the test makes. Vertex arrays,
// framebuffers and queries belong to one context; the other kinds are seen
// by every context that shares objects with it.
#pragma once

#include <GL/glew.h>

#include <string>
#include <vector>

namespace hostchecks {

struct GLObjectCounts {
    int textures = 0;
    int framebuffers = 0;
    int programs = 0;
    int shaders = 0;
    int buffers = 0;
    int vertexArrays = 0;
    int renderbuffers = 0;
    int queries = 0;
};

constexpr GLuint kDefaultHighestName = 4096;

// Needs a current context. About eight GL queries per name: a few
// milliseconds at the default limit on a software renderer.
GLObjectCounts Count(GLuint highestName = kDefaultHighestName);

// One line per kind whose count differs, "textures: 3 -> 4 (+1)". Empty when
// all counts are equal.
std::vector<std::string> Differences(const GLObjectCounts& before, const GLObjectCounts& after);

}  // namespace hostchecks
