// The screen quad is a GL building block (gpu/ScreenQuad.h); this name stays
// for code that still reaches it through the plug-in layer.
#pragma once

#include "gpu/ScreenQuad.h"

namespace ffglqs {
using ScreenQuad = gpu::ScreenQuad;
}  // namespace ffglqs
