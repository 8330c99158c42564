// GL errors the plug-in's own creation of a resource may raise (a driver
// out of memory, a name it could not make) are read where the creation
// happens, so the host never finds them at its next call; creation is rare,
// so a frame that makes nothing reads no error at all.
//
// GL keeps one flag per kind of error and reading clears it, so an error
// the host left pending before the call is read with ours: it is put aside
// first and raised again afterwards, by a call that fails the same way and
// changes nothing. GL_OUT_OF_MEMORY, the stack errors and a lost context
// cannot be raised on purpose: a host error of those kinds is lost when it
// meets a creation (and a lost context leaves nothing to make anyway).
#pragma once

#include <GL/glew.h>

#include <vector>

namespace gpu {

class CreationErrors {
public:
    // Puts aside the errors pending now: the host's.
    CreationErrors();
    // Reads and drops the errors raised since, then raises the host's again.
    ~CreationErrors();
    CreationErrors(const CreationErrors&) = delete;
    CreationErrors& operator=(const CreationErrors&) = delete;

private:
    std::vector<GLenum> host_;
};

}  // namespace gpu
