// Where a Ghostweave frame's time goes: each pass of the frame bracketed by
// glFinish, which only the benchmark does (the plug-in in a host never waits
// for the GPU), and the framework's overhead: the whole frame over its main
// pass alone.
#pragma once

#include "bench/fxbench/BenchOptions.h"

namespace fxbench {

// Prints one table per size; 0 when every frame rendered.
int RunPassTimes(const BenchOptions& options);
// The main pass of Ghostweave, and of variants of it with one part left out
// or one added, taking turns frame by frame; one table per size.
int RunMainParts(const BenchOptions& options);

}  // namespace fxbench
