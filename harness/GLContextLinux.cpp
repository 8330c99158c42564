// EGL on Mesa's surfaceless platform: needs neither an X server nor a GPU.
// Contexts are made without a config (no surface will ever be attached) and
// all share one display, initialised while any context exists.
#include "harness/GLContext.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstdio>
#include <cstring>
#include <mutex>

#include "harness/Error.h"

namespace harness {

namespace {

// A code outside the list comes back in hex, padded to four digits: 0x12 gives "EGL error 0x0012".
std::string EglErrorName(EGLint code) {
    switch (code) {
    case EGL_SUCCESS: return "EGL_SUCCESS";
    case EGL_NOT_INITIALIZED: return "EGL_NOT_INITIALIZED";
    case EGL_BAD_ACCESS: return "EGL_BAD_ACCESS";
    case EGL_BAD_ALLOC: return "EGL_BAD_ALLOC";
    case EGL_BAD_ATTRIBUTE: return "EGL_BAD_ATTRIBUTE";
    case EGL_BAD_CONFIG: return "EGL_BAD_CONFIG";
    case EGL_BAD_CONTEXT: return "EGL_BAD_CONTEXT";
    case EGL_BAD_CURRENT_SURFACE: return "EGL_BAD_CURRENT_SURFACE";
    case EGL_BAD_DISPLAY: return "EGL_BAD_DISPLAY";
    case EGL_BAD_MATCH: return "EGL_BAD_MATCH";
    case EGL_BAD_NATIVE_PIXMAP: return "EGL_BAD_NATIVE_PIXMAP";
    case EGL_BAD_NATIVE_WINDOW: return "EGL_BAD_NATIVE_WINDOW";
    case EGL_BAD_PARAMETER: return "EGL_BAD_PARAMETER";
    case EGL_BAD_SURFACE: return "EGL_BAD_SURFACE";
    case EGL_CONTEXT_LOST: return "EGL_CONTEXT_LOST";
    default: {
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%04X", static_cast<unsigned>(code));
        return std::string("EGL error ") + hex;
    }
    }
}

// eglGetError reports on this thread's latest EGL call and resets the code, so call this straight
// after the failure, before any clean-up that uses EGL.
[[noreturn]] void ThrowEgl(const std::string& what) {
    throw Error(what + " failed: " + EglErrorName(eglGetError()));
}

// Matches whole space-separated words, because one extension name can be the start of another: a
// search for EGL_KHR_create_context that hits EGL_KHR_create_context_no_error sees '_' after the
// match and moves on. A null list, which eglQueryString returns on failure, counts as holding no
// extensions.
bool HasExtension(const char* list, const char* name) {
    if (!list) return false;
    const size_t length = std::strlen(name);
    for (const char* p = list; (p = std::strstr(p, name)) != nullptr; p += length) {
        // The p == list test comes first, so p[-1] is not read before the start of the list.
        const bool startsWord = p == list || p[-1] == ' ';
        const bool endsWord = p[length] == ' ' || p[length] == '\0';
        if (startsWord && endsWord) return true;
    }
    return false;
}

// The one display every context lives on; guarded because tests may make
// contexts on several threads.
std::mutex displayMutex;
// Changes only under displayMutex, together with displayUsers: it is EGL_NO_DISPLAY exactly while
// the count is 0.
EGLDisplay display = EGL_NO_DISPLAY;
int displayUsers = 0;

// Hands out one counted reference, to be paired with one ReleaseDisplay. Only the first user
// initialises the display; a throw on the way leaves the count at 0, so the next call starts
// afresh.
EGLDisplay AcquireDisplay() {
    std::lock_guard<std::mutex> lock(displayMutex);
    if (displayUsers > 0) {
        ++displayUsers;
        return display;
    }
    const char* clientExtensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (!HasExtension(clientExtensions, "EGL_MESA_platform_surfaceless")) {
        throw Error(
            "EGL has no surfaceless platform (EGL_MESA_platform_surfaceless missing); "
            "is Mesa's EGL (libegl-mesa0) installed?");
    }
    auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
        eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!getPlatformDisplay) throw Error("EGL does not provide eglGetPlatformDisplayEXT");
    EGLDisplay candidate =
        getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (candidate == EGL_NO_DISPLAY) ThrowEgl("eglGetPlatformDisplayEXT(surfaceless)");
    EGLint major = 0;
    EGLint minor = 0;
    if (!eglInitialize(candidate, &major, &minor)) ThrowEgl("eglInitialize(surfaceless display)");
    const char* extensions = eglQueryString(candidate, EGL_EXTENSIONS);
    const char* missing = nullptr;
    // Either extension allows a context without a config, so only the lack of both counts. Context
    // creation attributes became core in EGL 1.5, so a 1.4 display must list
    // EGL_KHR_create_context while a 1.5 one need not.
    if (!HasExtension(extensions, "EGL_KHR_no_config_context") &&
        !HasExtension(extensions, "EGL_MESA_configless_context")) {
        missing = "EGL_KHR_no_config_context";
    } else if (!HasExtension(extensions, "EGL_KHR_surfaceless_context")) {
        missing = "EGL_KHR_surfaceless_context";
    } else if (!HasExtension(extensions, "EGL_KHR_create_context") && (major < 1 || minor < 5)) {
        missing = "EGL_KHR_create_context";
    }
    if (missing) {
        // The count is still 0 here, so ReleaseDisplay would do nothing; the candidate has to be
        // terminated directly.
        eglTerminate(candidate);
        throw Error(std::string("the surfaceless EGL display lacks ") + missing);
    }
    display = candidate;
    displayUsers = 1;
    return display;
}

// The last reference out terminates the display: with two contexts the count goes 2, 1, 0, and
// only the second release calls eglTerminate.
void ReleaseDisplay() {
    std::lock_guard<std::mutex> lock(displayMutex);
    if (displayUsers == 0) return;
    if (--displayUsers == 0) {
        eglTerminate(display);
        display = EGL_NO_DISPLAY;
    }
}

}  // namespace

struct GLContext::Impl {
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext context = EGL_NO_CONTEXT;
};

// The display reference passes from a local guard to the GLContext. If eglCreateContext fails,
// displayRelease gives it back; if StartUsing throws, the destructor of result destroys the
// context and gives it back.
std::unique_ptr<GLContext> GLContext::Create(const Options& options) {
    auto impl = std::make_unique<Impl>();
    impl->display = AcquireDisplay();
    // From here on the display reference must be given back on every path.
    struct DisplayRelease {
        bool armed = true;
        ~DisplayRelease() {
            if (armed) ReleaseDisplay();
        }
    } displayRelease;

    // eglCreateContext makes a context for the API bound to this thread, and EGL's default is
    // OpenGL ES.
    if (!eglBindAPI(EGL_OPENGL_API)) ThrowEgl("eglBindAPI(EGL_OPENGL_API)");
    const EGLint attributes[] = {
        EGL_CONTEXT_MAJOR_VERSION, options.major,
        EGL_CONTEXT_MINOR_VERSION, options.minor,
        EGL_CONTEXT_OPENGL_PROFILE_MASK,
        options.coreProfile ? EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT
                            : EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT,
        EGL_CONTEXT_OPENGL_DEBUG, options.debug ? EGL_TRUE : EGL_FALSE,
        EGL_NONE,
    };
    // Sharing needs both contexts on one display, which AcquireDisplay ensures.
    const EGLContext share =
        options.shareWith ? static_cast<EGLContext>(options.shareWith->NativeHandle())
                          : EGL_NO_CONTEXT;
    impl->context = eglCreateContext(impl->display, EGL_NO_CONFIG_KHR, share, attributes);
    if (impl->context == EGL_NO_CONTEXT) {
        ThrowEgl("eglCreateContext(OpenGL " + std::to_string(options.major) + "." +
                 std::to_string(options.minor) + (options.coreProfile ? " core" : " compatibility") +
                 ")");
    }
    displayRelease.armed = false;  // the GLContext owns the reference now

    std::unique_ptr<GLContext> result(new GLContext(std::move(impl)));
    result->StartUsing();
    return result;
}

GLContext::GLContext(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

GLContext::~GLContext() {
    if (IsCurrent()) ReleaseCurrent();
    // The context must go before the reference does, since ReleaseDisplay may terminate the
    // display it belongs to.
    eglDestroyContext(impl_->display, impl_->context);
    ReleaseDisplay();
}

void GLContext::MakeNativeCurrent() {
    // The bound API is per thread, and this may be a thread that never
    // made a context.
    eglBindAPI(EGL_OPENGL_API);
    if (!eglMakeCurrent(impl_->display, EGL_NO_SURFACE, EGL_NO_SURFACE, impl_->context)) {
        ThrowEgl("eglMakeCurrent");
    }
}

// EGL answers for the calling thread, so this is false while the context is current only on
// another one.
bool GLContext::IsCurrent() const {
    return eglGetCurrentContext() == impl_->context;
}

void GLContext::ReleaseNativeCurrent() {
    // A static method has no impl_ to ask, so the display comes from EGL.
    EGLDisplay current = eglGetCurrentDisplay();
    if (current != EGL_NO_DISPLAY) {
        eglBindAPI(EGL_OPENGL_API);
        eglMakeCurrent(current, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    }
}

void* GLContext::NativeHandle() const {
    return impl_->context;
}

}  // namespace harness
