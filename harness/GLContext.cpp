// The OS-neutral part of a context's life.
#include "harness/GLContext.h"

#include <GL/glew.h>

#include <mutex>
#include <vector>

#include "harness/Error.h"
#include "harness/GLFunctions.h"

namespace harness {

namespace {

// Guards the list below, which any thread may add to.
std::mutex keptMutex;
// Never destroyed: a leak checker must find the kept contexts through it
// after the exit has run the destructors of static objects.
std::vector<GLContext*>& kept = *new std::vector<GLContext*>;

// A GL context is current per thread, so each thread remembers its own.
thread_local GLContext* currentContext = nullptr;

}  // namespace

std::unique_ptr<GLContext> GLContext::Create() {
    return Create(Options{});
}

// Loading the functions and reading the strings both need a current context, hence the order.
void GLContext::StartUsing() {
    MakeCurrent();
    if (const std::string failure = LoadGLFunctionsOnce(); !failure.empty()) throw Error(failure);
    version_ = GLString(GL_VERSION);
    renderer_ = GLString(GL_RENDERER);
}

void GLContext::MakeCurrent() {
    MakeNativeCurrent();
    currentContext = this;
}

void GLContext::ReleaseCurrent() {
    ReleaseNativeCurrent();
    currentContext = nullptr;
}

GLContext* GLContext::Current() {
    // The native binding can change without passing through MakeCurrent, so the remembered pointer
    // is checked and dropped when stale.
    if (currentContext && !currentContext->IsCurrent()) currentContext = nullptr;
    return currentContext;
}

GLContext& GLContext::KeepUntilExit(std::unique_ptr<GLContext> context) {
    std::lock_guard<std::mutex> lock(keptMutex);
    kept.push_back(context.release());
    return *kept.back();
}

void GLContext::FinishKeptContexts() {
    // Read before the loop, which makes each kept context current in turn and would overwrite it.
    GLContext* const previous = Current();
    std::lock_guard<std::mutex> lock(keptMutex);
    for (GLContext* context : kept) {
        context->MakeCurrent();
        glFinish();
    }
    if (previous) {
        previous->MakeCurrent();
    } else {
        ReleaseCurrent();
    }
}

void GLContext::KeepIdleUntilExit(std::unique_ptr<GLContext> context) {
    context->MakeCurrent();
    glFinish();
    // A context can be current on only one thread at a time; letting go here allows
    // FinishKeptContexts to take it up from another.
    ReleaseCurrent();
    KeepUntilExit(std::move(context));
}

}  // namespace harness
