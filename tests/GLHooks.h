// GL entry points replaced for one test, through GLEW's function pointers
// (shared by everything in the process that calls GL through GLEW, the
// framework linked into the test included). Each hook puts the original
// back when it goes out of scope. Render thread only.
#pragma once

#include <GL/glew.h>

#include <cstdint>

namespace testsupport {

// Counts the calls of every query-object function.
class QueryCallCounter {
public:
    QueryCallCounter();
    ~QueryCallCounter();
    QueryCallCounter(const QueryCallCounter&) = delete;
    QueryCallCounter& operator=(const QueryCallCounter&) = delete;

    int Calls() const;
    // Calls that read a query's result (not its availability).
    int ResultReads() const;
    void Reset();
    // While set, every query reports its result as not yet available.
    void HoldResults(bool hold);
};

// Framebuffers whose colour texture has this size and internal format
// report themselves incomplete, so creating a target of it fails.
class TargetFault {
public:
    TargetFault();
    ~TargetFault();
    TargetFault(const TargetFault&) = delete;
    TargetFault& operator=(const TargetFault&) = delete;

    // Up to four sizes at a time; Clear lifts them all.
    void Fail(int width, int height, GLenum internalFormat);
    void Clear();
};

// Render targets made while it lives start full of pseudo-random bytes from
// `seed` instead of what the driver hands out: in float formats every kind
// of value, NaN and infinities included, as a driver that recycles memory
// gives them.
class FreshTextureGarbage {
public:
    explicit FreshTextureGarbage(uint32_t seed);
    ~FreshTextureGarbage();
    FreshTextureGarbage(const FreshTextureGarbage&) = delete;
    FreshTextureGarbage& operator=(const FreshTextureGarbage&) = delete;
};

}  // namespace testsupport
