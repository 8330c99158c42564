// Where a Ghostweave frame's time goes: each pass of the frame bracketed by
// glFinish, which only the benchmark does (the plug-in in a host never waits
// for the GPU), and the framework's overhead: the whole frame over its main
// pass alone.
#pragma once

#include "bench/fxbench/BenchOptions.h"

namespace fxbench {

// Prints one table per size; 0 when every frame rendered.
int RunPassTimes(const BenchOptions& options);

}  // namespace fxbench
