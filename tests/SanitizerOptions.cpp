// Options of the sanitizer runtime, compiled into every executable of a
// sanitizer build, so they hold however the program is started (CTest, a
// test spawning fxrun, a person at a shell).
extern "C" {

const char* __asan_default_options() { return "detect_leaks=1:abort_on_error=0"; }

const char* __ubsan_default_options() { return "print_stacktrace=1:halt_on_error=1"; }

// The GL driver and its JIT keep allocations for the life of the process.
const char* __lsan_default_suppressions() {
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

}  // extern "C"
