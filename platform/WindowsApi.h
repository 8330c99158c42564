// The Windows API as this project's Windows sources include it: without the
// rarely used parts (faster builds) and without the min and max macros,
// which would break std::min and std::max. Include it instead of
// <windows.h>, so every file sees the same declarations.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
