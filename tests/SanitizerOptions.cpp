// Options of the sanitizer runtime, compiled into every executable of a
// sanitizer build, so they hold however the program is started (CTest, a
// test spawning fxrun, a person at a shell).
// The runtime looks these up by name in the executable, which builds with
// hidden visibility: they must be exported.
#define FX_SANITIZER_HOOK extern "C" __attribute__((visibility("default"), used))

#include <cstdlib>

namespace {
// The leak checker stops every thread of the process at exit, and the
// software rasteriser's worker threads have crashed its stop-the-world step
// ("Tracer caught signal 11") on some machines, in every run. Rasterising on
// the calling thread leaves only the process's own threads to stop. Read by
// the driver when the first GL context is made, long after this; children
// inherit it. A value set from outside is kept.
const bool kRasteriseOnTheCallingThread = setenv("LP_NUM_THREADS", "0", 0) == 0;
}  // namespace

// FX_SANITIZER_SKIP_LEAKS: for programs that exit with the GL driver's
// worker threads running, where the leak checker's stop-the-world step now
// and then crashes; their code is leak-checked in-process by the GL tests.
FX_SANITIZER_HOOK const char* __asan_default_options() {
#ifdef FX_SANITIZER_SKIP_LEAKS
    return "detect_leaks=0:abort_on_error=0";
#else
    return "detect_leaks=1:abort_on_error=0";
#endif
}

FX_SANITIZER_HOOK const char* __ubsan_default_options() { return "print_stacktrace=1:halt_on_error=1"; }

// The GL driver and its JIT keep allocations for the life of the process.
FX_SANITIZER_HOOK const char* __lsan_default_suppressions() {
    return "leak:libLLVM\n"
           "leak:libgallium\n"
           "leak:swrast_dri\n"
           "leak:libEGL_mesa\n"
           "leak:libGLX_mesa\n"
           "leak:libglapi\n"
           "leak:libdrm\n"
           "leak:libEGL.so\n"
           "leak:libGLdispatch\n"
           "leak:libubsan\n";
}
