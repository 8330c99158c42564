// Options of the sanitizer runtime, compiled into every executable of a
// sanitizer build, so they hold however the program is started (CTest, a
// test spawning fxrun, a person at a shell).
// The runtime looks these up by name in the executable, which builds with
// hidden visibility: they must be exported.
#define FX_SANITIZER_HOOK extern "C" __attribute__((visibility("default"), used))

#include <cstdlib>

namespace {
// Two test processes run at once on two cores; a software rasteriser with a
// worker thread per core in each only makes them fight. On the calling
// thread the sanitizer suite takes about half the time. Read by the driver
// when the first GL context is made, long after this; children inherit it.
// A value set from outside is kept.
const bool kRasteriseOnTheCallingThread = setenv("LP_NUM_THREADS", "0", 0) == 0;
}  // namespace

// FX_SANITIZER_SKIP_LEAKS: for the command-line tools, whose code is
// leak-checked in-process by the GL tests.
FX_SANITIZER_HOOK const char* __asan_default_options() {
#ifdef FX_SANITIZER_SKIP_LEAKS
    return "detect_leaks=0:abort_on_error=0";
#else
    return "detect_leaks=1:abort_on_error=0";
#endif
}

FX_SANITIZER_HOOK const char* __ubsan_default_options() { return "print_stacktrace=1:halt_on_error=1"; }

// Thread-local storage is not scanned: this runtime's record of the blocks
// that libraries loaded at run time keep there can hold a bogus range (seen
// as "DTLS 10 at 0x0000000012a0-0x0018000023a2"), and reading it crashes
// the leak check at exit ("Tracer caught signal 11") in every run of some
// test processes. Without the scan, what only thread-local storage points
// to reads as leaked: the C library's own such blocks are suppressed below.
FX_SANITIZER_HOOK const char* __lsan_default_options() { return "use_tls=0"; }

// The GL driver and its JIT keep allocations for the life of the process
// (on zink also the Vulkan loader and lavapipe);
// the dynamic loader's scope list and the last dlerror message live on,
// held only through thread-local storage.
FX_SANITIZER_HOOK const char* __lsan_default_suppressions() {
    return "leak:libLLVM\n"
           "leak:libgallium\n"
           "leak:swrast_dri\n"
           "leak:libEGL_mesa\n"
           "leak:libGLX_mesa\n"
           "leak:libglapi\n"
           "leak:libdrm\n"
           "leak:libvulkan\n"
           "leak:libvulkan_lvp\n"
           "leak:libEGL.so\n"
           "leak:libGLdispatch\n"
           "leak:libubsan\n"
           "leak:add_to_global_resize\n"
           "leak:_dlerror_run\n";
}
