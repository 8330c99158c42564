// An OpenGL context with no window, made current on the calling thread.
// One implementation per OS (GLContextLinux.cpp: EGL on Mesa's surfaceless
// platform; GLContextWindows.cpp: WGL on a hidden window) and what they
// share in GLContext.cpp. Such a context has no default framebuffer: frames
// go into a HostFramebuffer, exactly as a real host hands its own FBO to a
// plug-in.
#pragma once

#include <memory>
#include <string>

namespace harness {

class GLContext {
public:
    struct Options {
        int major = 4;
        int minor = 1;
        bool coreProfile = true;
        // A debug context, so a test can install a KHR_debug message callback.
        bool debug = false;
        // Objects of both contexts are shared (textures, buffers, programs).
        const GLContext* shareWith = nullptr;
    };

    // Creates the context and makes it current, replacing whatever context
    // was current on this thread. GL entry points are loaded once per
    // process, on the first context. Throws harness::Error with the reason.
    static std::unique_ptr<GLContext> Create();
    static std::unique_ptr<GLContext> Create(const Options& options);

    GLContext(const GLContext&) = delete;
    GLContext& operator=(const GLContext&) = delete;
    // Releases the context first if it is current on this thread. Objects
    // the caller made in it are gone with it.
    ~GLContext();

    // Throws harness::Error when the context cannot be made current.
    void MakeCurrent();
    bool IsCurrent() const;
    // Leaves no context current on this thread.
    static void ReleaseCurrent();
    // The context of this class current on this thread, or null.
    static GLContext* Current();

    // GL_VERSION and GL_RENDERER as reported when the context was made.
    const std::string& VersionString() const { return version_; }
    const std::string& RendererString() const { return renderer_; }

    // Keeps `context` alive until the process ends, so the driver stays
    // loaded and its lifetime allocations are not reported as leaks.
    static GLContext& KeepUntilExit(std::unique_ptr<GLContext> context);
    // Waits for the work still queued in every kept context. Call before
    // the process starts to exit: a driver that compiles or draws on threads
    // of its own crashes when the exit tears the driver's libraries down
    // under work in flight (after a frame that failed before its picture
    // was read back, say). At exit it is too late: those libraries'
    // clean-up may already have run.
    static void FinishKeptContexts();
    // A host's context at the end of its use: waits for its queued work (as
    // above), leaves no context current and keeps it until the process ends.
    static void KeepIdleUntilExit(std::unique_ptr<GLContext> context);

    // The OS handle (EGLContext on Linux, HGLRC on Windows), for code that
    // keys state by context.
    void* NativeHandle() const;

private:
    struct Impl;
    explicit GLContext(std::unique_ptr<Impl> impl);

    // The same on every OS, once the OS has made the context: makes it
    // current, loads the GL entry points (once per process) and reads its
    // strings. Throws harness::Error.
    void StartUsing();
    // The OS's own make-current and release. MakeCurrent and ReleaseCurrent
    // add the bookkeeping behind Current().
    void MakeNativeCurrent();
    static void ReleaseNativeCurrent();

    std::unique_ptr<Impl> impl_;
    std::string version_;
    std::string renderer_;
};

}  // namespace harness
