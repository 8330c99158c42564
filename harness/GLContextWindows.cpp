// WGL on a hidden window. WGL can only make a context for a device context
// with a pixel format, so each GLContext owns a small window that is never
// shown; frames still go into a HostFramebuffer, as on Linux.
//
// A core context needs wglCreateContextAttribsARB, and that entry point can
// only be fetched while some context is current: a legacy context is made
// first, used to look it up, and deleted again.
#include "harness/GLContext.h"

#include "platform/WindowsApi.h"

#include <GL/glew.h>
#include <GL/wglew.h>

#include <mutex>

#include "harness/Error.h"
#include "platform/WindowsText.h"

namespace harness {

namespace {

constexpr wchar_t kWindowClassName[] = L"GhostweaveHarnessGLWindow";

[[noreturn]] void ThrowWin32(const std::string& what) {
    throw Error(what + " failed: " + platform::SystemErrorText(GetLastError()));
}

void RegisterWindowClassOnce() {
    static std::once_flag once;
    static DWORD failure = ERROR_SUCCESS;
    std::call_once(once, [] {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.style = CS_OWNDC;  // the DC, and so its pixel format, lives with the window
        windowClass.lpfnWndProc = DefWindowProcW;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = kWindowClassName;
        if (!RegisterClassExW(&windowClass)) failure = GetLastError();
    });
    if (failure != ERROR_SUCCESS && failure != ERROR_CLASS_ALREADY_EXISTS) {
        throw Error("RegisterClassExW failed: " + platform::SystemErrorText(failure));
    }
}

}  // namespace

struct GLContext::Impl {
    HWND window = nullptr;
    HDC dc = nullptr;
    HGLRC context = nullptr;

    ~Impl() {
        if (context) wglDeleteContext(context);
        if (window) {
            if (dc) ReleaseDC(window, dc);
            DestroyWindow(window);
        }
    }
};

std::unique_ptr<GLContext> GLContext::Create(const Options& options) {
    RegisterWindowClassOnce();
    auto impl = std::make_unique<Impl>();
    impl->window = CreateWindowExW(0, kWindowClassName, L"Ghostweave harness", WS_POPUP, 0, 0,
                                   16, 16, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (!impl->window) ThrowWin32("CreateWindowExW");
    impl->dc = GetDC(impl->window);
    if (!impl->dc) ThrowWin32("GetDC");

    PIXELFORMATDESCRIPTOR format{};
    format.nSize = sizeof format;
    format.nVersion = 1;
    format.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    format.iPixelType = PFD_TYPE_RGBA;
    format.cColorBits = 32;
    format.cAlphaBits = 8;
    format.iLayerType = PFD_MAIN_PLANE;
    const int formatIndex = ChoosePixelFormat(impl->dc, &format);
    if (formatIndex == 0) ThrowWin32("ChoosePixelFormat");
    if (!SetPixelFormat(impl->dc, formatIndex, &format)) ThrowWin32("SetPixelFormat");

    // Whatever was current is put back if anything below fails, so a failed
    // Create leaves the thread as it found it.
    const HDC previousDc = wglGetCurrentDC();
    const HGLRC previousContext = wglGetCurrentContext();
    struct RestorePrevious {
        HDC dc;
        HGLRC context;
        bool armed = true;
        ~RestorePrevious() {
            if (armed) wglMakeCurrent(dc, context);
        }
    } restore{previousDc, previousContext};

    const HGLRC legacy = wglCreateContext(impl->dc);
    if (!legacy) ThrowWin32("wglCreateContext (legacy bootstrap context)");
    if (!wglMakeCurrent(impl->dc, legacy)) {
        const DWORD code = GetLastError();
        wglDeleteContext(legacy);
        throw Error("wglMakeCurrent (legacy bootstrap context) failed: " +
                    platform::SystemErrorText(code));
    }
    const auto createContextAttribs = reinterpret_cast<PFNWGLCREATECONTEXTATTRIBSARBPROC>(
        reinterpret_cast<void*>(wglGetProcAddress("wglCreateContextAttribsARB")));
    if (!createContextAttribs) {
        wglMakeCurrent(nullptr, nullptr);
        wglDeleteContext(legacy);
        throw Error("the driver has no wglCreateContextAttribsARB; no core profile context possible");
    }
    const int attributes[] = {
        WGL_CONTEXT_MAJOR_VERSION_ARB, options.major,
        WGL_CONTEXT_MINOR_VERSION_ARB, options.minor,
        WGL_CONTEXT_PROFILE_MASK_ARB,
        options.coreProfile ? WGL_CONTEXT_CORE_PROFILE_BIT_ARB
                            : WGL_CONTEXT_COMPATIBILITY_PROFILE_BIT_ARB,
        WGL_CONTEXT_FLAGS_ARB, options.debug ? WGL_CONTEXT_DEBUG_BIT_ARB : 0,
        0,
    };
    const HGLRC share =
        options.shareWith ? static_cast<HGLRC>(options.shareWith->NativeHandle()) : nullptr;
    impl->context = createContextAttribs(impl->dc, share, attributes);
    const DWORD createError = GetLastError();
    wglMakeCurrent(nullptr, nullptr);
    wglDeleteContext(legacy);
    if (!impl->context) {
        throw Error("wglCreateContextAttribsARB(OpenGL " + std::to_string(options.major) + "." +
                    std::to_string(options.minor) +
                    (options.coreProfile ? " core" : " compatibility") +
                    ") failed: " + platform::SystemErrorText(createError));
    }

    std::unique_ptr<GLContext> result(new GLContext(std::move(impl)));
    result->StartUsing();
    restore.armed = false;
    return result;
}

GLContext::GLContext(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

GLContext::~GLContext() {
    if (IsCurrent()) ReleaseCurrent();
}

void GLContext::MakeNativeCurrent() {
    if (!wglMakeCurrent(impl_->dc, impl_->context)) ThrowWin32("wglMakeCurrent");
}

bool GLContext::IsCurrent() const {
    return wglGetCurrentContext() == impl_->context;
}

void GLContext::ReleaseNativeCurrent() {
    wglMakeCurrent(nullptr, nullptr);
}

void* GLContext::NativeHandle() const {
    return impl_->context;
}

}  // namespace harness
