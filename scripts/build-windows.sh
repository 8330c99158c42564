#!/usr/bin/env bash
# Cross-builds the Windows plug-in, build-win/Wuq_Ghostweave.dll, with
# mingw-w64 (POSIX threads, everything linked statically) and GLEW compiled
# from Debian's source package; GLFW's and Dear ImGui's source packages are
# fetched too, for the Windows programs with a window.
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

# Sources from Debian's source packages, each pinned by the hash of one of
# its files: a different file means a new upstream release or a new Debian
# patch. Look at it before building on it, then update the hash here.
#   GLEW 2.2.0, compiled into every Windows binary;
#   GLFW 3.3.8 and Dear ImGui 1.86, the window and panel for a preview.
glew_version=2.2.0
glew_sha256=1854f4a3607cc6fa8efdd915a8077c24073d2dd837fccc488af64ac2aafe2ac0
glfw_version=3.3.8
glfw_sha256=d14745f111964745cb698ead4e88cf1db90f889ce7a24bf8014a37f40c26acad
imgui_version=1.86
imgui_sha256=f5831105e72d0737f1d42d615cfcb3039b36cb368e847822b9f574e12842b51a

started=$(date +%s)
scripts/setup.sh

third_party="$build_dir/third_party"

# fetch_source PACKAGE FOLDER VERSION PINNED-FILE SHA256 OTHER-FILES...:
# FOLDER (in $third_party) from `apt-get source PACKAGE`, unless it is there
# already with the pinned file unchanged.
fetch_source() {
  local package=$1 folder=$2 version=$3 pinned=$4 sha=$5
  shift 5
  local dir="$third_party/$folder" f dsc found actual
  source_ok() {
    [ "$(sha256sum "$dir/$pinned" 2>/dev/null | cut -d' ' -f1)" = "$sha" ] || return 1
    for f in "$@"; do [ -f "$dir/$f" ] || return 1; done
  }
  source_ok "$@" && return 0
  echo "Fetching $package's source package into $third_party"
  rm -rf "$third_party/$package-"* "$third_party/${package}_"* "$dir"
  mkdir -p "$third_party"
  if ! (cd "$third_party" && timeout -k 10 300 apt-get source -qq "$package") >"$third_party/apt-get-source.log" 2>&1; then
    cat "$third_party/apt-get-source.log" >&2
    echo "build-windows: 'apt-get source $package' failed; scripts/setup.sh adds the deb-src entry it needs" >&2
    exit 1
  fi
  dsc=$(ls "$third_party/${package}"_*.dsc 2>/dev/null | head -n 1)
  found=$(sed -n 's/^Version: //p' "$dsc" 2>/dev/null | head -n 1)
  found=${found%%-*}
  if [ "${found%%+*}" != "$version" ] || [ ! -d "$dir" ]; then
    echo "build-windows: apt-get source $package gave version '${found:-none}', not $version" >&2
    exit 1
  fi
  for f in "$pinned" "$@"; do
    if [ ! -f "$dir/$f" ]; then
      echo "build-windows: $package's source package has no $f" >&2
      exit 1
    fi
  done
  actual=$(sha256sum "$dir/$pinned" | cut -d' ' -f1)
  if [ "$actual" != "$sha" ]; then
    echo "build-windows: $dir/$pinned changed:" >&2
    echo "  expected sha256 $sha" >&2
    echo "  got      sha256 $actual" >&2
    echo "Review the new source (Debian version $found), then update its hash in $0." >&2
    exit 1
  fi
}

fetch_source glew "glew-$glew_version" "$glew_version" src/glew.c "$glew_sha256" \
  include/GL/glew.h include/GL/wglew.h
fetch_source glfw3 "glfw3-$glfw_version" "$glfw_version" src/window.c "$glfw_sha256" \
  include/GLFW/glfw3.h src/win32_window.c src/wgl_context.c src/mappings.h LICENSE.md
fetch_source imgui "imgui-$imgui_version+ds" "$imgui_version" imgui.cpp "$imgui_sha256" \
  imgui.h backends/imgui_impl_glfw.cpp backends/imgui_impl_opengl3.cpp LICENSE.txt
glew_dir="$third_party/glew-$glew_version"
glfw_dir="$third_party/glfw3-$glfw_version"
imgui_dir="$third_party/imgui-$imgui_version+ds"

cmake -S . -B "$build_dir" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE=cmake/Toolchain-mingw-w64-x86_64.cmake \
  -DCMAKE_BUILD_TYPE=Release \
  -DFX_GLEW_SOURCE_DIR="$(cd "$glew_dir" && pwd)" \
  -DFX_GLFW_SOURCE_DIR="$(cd "$glfw_dir" && pwd)" \
  -DFX_IMGUI_SOURCE_DIR="$(cd "$imgui_dir" && pwd)" >/dev/null
cmake --build "$build_dir" -j "$(nproc)" --target "${targets[@]}"

echo "Windows build: $(( $(date +%s) - started )) s ($build_dir/Wuq_Ghostweave.dll)"
