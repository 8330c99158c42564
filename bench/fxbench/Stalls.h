// The moments a VJ sees a hitch: making an instance and its first frame, and
// the frame in which a switch that needs programs of its own is turned on,
// each against a steady frame, on an empty and on a warm driver shader
// cache.
#pragma once

#include "bench/fxbench/BenchOptions.h"

namespace fxbench {

// Prints the figures; 0 when every frame rendered. Measures in child
// processes of this program, one per state of the driver's cache.
int RunStalls(const BenchOptions& options);

}  // namespace fxbench
