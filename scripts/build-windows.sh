#!/usr/bin/env bash
# Cross-builds the Windows plug-in, build-win/Wuq_Ghostweave.dll, with
# mingw-w64 (POSIX threads, everything linked statically) and GLEW compiled
# from Debian's source package.
#
#   scripts/build-windows.sh                 # the DLL
#   scripts/build-windows.sh fxframes ...    # other targets of the Windows build
#
# BUILD_WIN_DIR chooses the build folder (default build-win).
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${BUILD_WIN_DIR:-build-win}
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(Wuq_Ghostweave)

# GLEW 2.2.0 as Debian ships it. A different glew.c means a new upstream
# release or a new Debian patch: look at it before building on it, then
# update this hash.
glew_version=2.2.0
glew_sha256=1854f4a3607cc6fa8efdd915a8077c24073d2dd837fccc488af64ac2aafe2ac0

started=$(date +%s)
scripts/setup.sh

third_party="$build_dir/third_party"
glew_dir="$third_party/glew-$glew_version"

glew_source_ok() {
  [ -f "$glew_dir/src/glew.c" ] && [ -f "$glew_dir/include/GL/glew.h" ] &&
    [ -f "$glew_dir/include/GL/wglew.h" ] &&
    [ "$(sha256sum "$glew_dir/src/glew.c" | cut -d' ' -f1)" = "$glew_sha256" ]
}

if ! glew_source_ok; then
  echo "Fetching GLEW's source package into $third_party"
  rm -rf "$third_party/glew-"* "$third_party/glew_"*
  mkdir -p "$third_party"
  if ! (cd "$third_party" && timeout -k 10 300 apt-get source -qq glew) >"$third_party/apt-get-source.log" 2>&1; then
    cat "$third_party/apt-get-source.log" >&2
    echo "build-windows: 'apt-get source glew' failed; scripts/setup.sh adds the deb-src entry it needs" >&2
    exit 1
  fi
  dsc=$(ls "$third_party"/glew_*.dsc 2>/dev/null | head -n 1)
  version=$(sed -n 's/^Version: //p' "$dsc" 2>/dev/null | head -n 1)
  if [ "${version%%-*}" != "$glew_version" ] || [ ! -d "$glew_dir" ]; then
    echo "build-windows: apt-get source glew gave version '${version:-none}', not $glew_version" >&2
    exit 1
  fi
  for f in src/glew.c include/GL/glew.h include/GL/wglew.h; do
    if [ ! -f "$glew_dir/$f" ]; then
      echo "build-windows: GLEW's source package has no $f" >&2
      exit 1
    fi
  done
  actual=$(sha256sum "$glew_dir/src/glew.c" | cut -d' ' -f1)
  if [ "$actual" != "$glew_sha256" ]; then
    echo "build-windows: $glew_dir/src/glew.c changed:" >&2
    echo "  expected sha256 $glew_sha256" >&2
    echo "  got      sha256 $actual" >&2
    echo "Review the new source (Debian version $version), then update glew_sha256 in $0." >&2
    exit 1
  fi
fi

cmake -S . -B "$build_dir" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE=cmake/Toolchain-mingw-w64-x86_64.cmake \
  -DCMAKE_BUILD_TYPE=Release \
  -DFX_GLEW_SOURCE_DIR="$(cd "$glew_dir" && pwd)" >/dev/null
cmake --build "$build_dir" -j "$(nproc)" --target "${targets[@]}"

echo "Windows build: $(( $(date +%s) - started )) s ($build_dir/Wuq_Ghostweave.dll)"
