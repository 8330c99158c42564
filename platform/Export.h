// Calling convention and export keywords of the two entry points. The only
// place outside platform/*.cpp that knows which OS it is built for.
#pragma once

#if defined(_WIN32)
#define FFGL_CALL __stdcall
#define FFGL_EXPORT __declspec(dllexport)
#else
#define FFGL_CALL
#define FFGL_EXPORT __attribute__((visibility("default")))
#endif
