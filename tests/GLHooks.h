// GL entry points replaced for one test, through GLEW's function pointers
// (shared by everything in the process that calls GL through GLEW, the
// framework linked into the test included). Each hook puts the original
// back when it goes out of scope. Render thread only.
#pragma once

#include <GL/glew.h>

#include <cstdint>
#include <string>
#include <vector>

#include "harness/checks/GLFaults.h"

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

// GL resources that cannot be made. By size: framebuffers whose colour
// texture has this size and internal format report themselves incomplete,
// so creating a target of it fails. By call: the n-th allocation (of a
// texture's, a renderbuffer's or a buffer's storage), framebuffer check,
// shader compile, program link or object name (glGen*, glCreate*) made
// inside Armed() fails, once or for good, as a driver fails it (see
// harness/checks/GLFaults.h); calls outside it, the test's own, are neither
// counted nor failed.
class TargetFault {
public:
    using Kind = glfaults::Kind;

    TargetFault();
    ~TargetFault();
    TargetFault(const TargetFault&) = delete;
    TargetFault& operator=(const TargetFault&) = delete;

    // Up to four sizes at a time; Clear lifts them all.
    void Fail(int width, int height, GLenum internalFormat);
    void Clear();

    // Whether failing by call works in this process.
    static bool CallsReachable() { return glfaults::Interposed(); }
    // Counts start again from 0, no call fails.
    void ResetCalls() { glfaults::Reset(); }
    void FailCall(Kind kind, int n, bool forGood) { glfaults::FailAt(kind, n, forGood); }
    void LiftCalls() { glfaults::Lift(); }
    // Calls made from now on carry this tag.
    void Tag(const std::string& tag) { glfaults::SetTag(tag); }
    std::vector<glfaults::Call> Calls() const { return glfaults::Calls(); }
    // Counts and fails the plug-in's calls for its lifetime.
    using Armed = glfaults::ArmedScope;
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
