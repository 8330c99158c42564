#!/bin/bash
# The validator's threads group on Ghostweave under ThreadSanitizer: our own
# code (plug-in, framework, FFGL layer, host) built with it, the GL driver's
# internals suppressed by name (tsan-driver.supp). CI runs it at level 1
# (scripts/test.sh). Usage: tests/validator/tsan-threads.sh
# [build folder, default build-tsan] [level, default 5]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build-tsan}
level=${2:-5}
flags=-fsanitize=thread
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_C_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" \
  -DCMAKE_SHARED_LINKER_FLAGS="$flags" -DCMAKE_MODULE_LINKER_FLAGS="$flags" >/dev/null
cmake --build "$build" -j "$(nproc)" --target fxrun Wuq_Ghostweave
# A report makes the process end with a code of its own, which fails the
# case or the group it happened in.
export TSAN_OPTIONS="suppressions=$PWD/tests/validator/tsan-driver.supp halt_on_error=0"
export MESA_SHADER_CACHE_DIR=$PWD/$build/mesa-shader-cache
"$build/harness/fxrun" validate "$build/Wuq_Ghostweave.so" --level "$level" --only threads
