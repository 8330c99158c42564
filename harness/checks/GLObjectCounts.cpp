/*
 * Counts live GL objects by testing each name up to a limit with the glIs* call of each kind, and
 * turns two such counts into readable differences. Both functions walk the table kKinds, which
 * ties a label, a GLObjectCounts field and a test together, so a new kind takes a field and a
 * table row.
 */
#include "harness/checks/GLObjectCounts.h"

#include <cstdint>

namespace hostchecks {

namespace {

struct ObjectKind {
    const char* label;
    // Pointer to member: picks the field to fill in Count or to compare in Differences.
    int GLObjectCounts::*count;
    GLboolean (*isObject)(GLuint);
};

// GLEW's entry points are variables filled at run time, so each test goes
// through a small function rather than taking their value here.
const ObjectKind kKinds[] = {
    {"textures", &GLObjectCounts::textures, [](GLuint n) { return glIsTexture(n); }},
    {"framebuffers", &GLObjectCounts::framebuffers, [](GLuint n) { return glIsFramebuffer(n); }},
    {"programs", &GLObjectCounts::programs, [](GLuint n) { return glIsProgram(n); }},
    {"shaders", &GLObjectCounts::shaders, [](GLuint n) { return glIsShader(n); }},
    {"buffers", &GLObjectCounts::buffers, [](GLuint n) { return glIsBuffer(n); }},
    {"vertex arrays", &GLObjectCounts::vertexArrays, [](GLuint n) { return glIsVertexArray(n); }},
    {"renderbuffers", &GLObjectCounts::renderbuffers,
     [](GLuint n) { return glIsRenderbuffer(n); }},
    {"queries", &GLObjectCounts::queries, [](GLuint n) { return glIsQuery(n); }},
};

}  // namespace

GLObjectCounts Count(GLuint highestName) {
    GLObjectCounts counts;
    for (const ObjectKind& kind : kKinds) {
        // Name 0 never names an object of these kinds, so the scan starts at 1; a highestName of 0
        // gives counts of 0.
        int live = 0;
        // Wide enough that a limit of the largest name still ends.
        for (uint64_t name = 1; name <= highestName; ++name) {
            if (kind.isObject(static_cast<GLuint>(name))) ++live;
        }
        counts.*kind.count = live;
    }
    return counts;
}

std::vector<std::string> Differences(const GLObjectCounts& before, const GLObjectCounts& after) {
    std::vector<std::string> lines;
    for (const ObjectKind& kind : kKinds) {
        const int was = before.*kind.count;
        const int now = after.*kind.count;
        if (was == now) continue;
        const int change = now - was;
        // to_string already writes the minus sign, so only a rise needs a sign added: 4 -> 3 ends
        // in (-1).
        lines.push_back(std::string(kind.label) + ": " + std::to_string(was) + " -> " +
                        std::to_string(now) + " (" + (change > 0 ? "+" : "") +
                        std::to_string(change) + ")");
    }
    return lines;
}

}  // namespace hostchecks
