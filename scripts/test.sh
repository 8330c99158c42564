#!/usr/bin/env bash
# Set-up, build and the whole test suite: a normal build, then the same suite
# under AddressSanitizer and UndefinedBehaviorSanitizer, each also on a second
# OpenGL implementation, the threads group under ThreadSanitizer, then the
# Windows DLL, then the release packages.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh

jobs=$(nproc)
run_suite() {
  local dir=$1 retries=$2; shift 2
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" --repeat "until-pass:$retries"
}

# zink wants a private runtime folder, else every process complains.
zink_runtime=$(mktemp -d)
trap 'rm -rf "$zink_runtime"' EXIT
on_zink() {
  GALLIUM_DRIVER=zink LIBGL_ALWAYS_SOFTWARE=1 XDG_RUNTIME_DIR="$zink_runtime" "$@"
}

# The suite includes fxrun validate at level 1 on the passthrough reference
# and Ghostweave (CTest label "validate"; tests/validator/CMakeLists.txt says
# which groups are still expected to fail, FX_VALIDATE_STRICT=ON wants all).
run_suite build 1 -DCMAKE_BUILD_TYPE=RelWithDebInfo
# Every test that drives GL again on a second OpenGL implementation: zink
# (OpenGL over Vulkan) on the lavapipe rasteriser, with another shader
# compiler, operation order and memory, as a GPU vendor's driver has.
on_zink ctest --test-dir build --output-on-failure -j "$jobs" -LE unit
# Under the sanitizers a test that fails runs again, up to three times: the
# sanitizer runtime has crashed at exit for reasons outside our code (see
# tests/SanitizerOptions.cpp). A real fault fails every run.
run_suite build-asan 3 -DCMAKE_BUILD_TYPE=Debug -DFX_SANITIZE=ON
on_zink ctest --test-dir build-asan --output-on-failure -j "$jobs" -LE unit --repeat until-pass:3

# Hosts set values and make instances from other threads while frames
# render: the validator's threads group on fxrun and Ghostweave built with
# ThreadSanitizer (under a minute).
tests/validator/tsan-threads.sh build-tsan 1

# The Windows DLL: cross-built, its export and import tables checked, run
# under Wine and compared frame for frame with the Linux build above.
scripts/test-windows.sh

# The release packages, built as scripts/package.sh builds them and checked
# as a user unpacks them.
scripts/package.sh
tests/release/check-packages.sh dist
