#!/usr/bin/env bash
# Installs everything the build, the tests and the renderer need on a fresh
# Debian 12 machine. Needs root (or sudo); does nothing when all is present.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  libgtest-dev
  libegl-dev libegl-mesa0 libglx-mesa0 libgl1-mesa-dri libglvnd-dev libglew-dev
  # A second OpenGL implementation for the suite: zink over lavapipe.
  mesa-vulkan-drivers
  glslang-tools libstb-dev ffmpeg
  # Release packages and the tests that read them and the user guide.
  zip unzip python3
  # fxrun preview: a window and its panel; its tests drive it on a virtual
  # X server with synthetic input.
  libglfw3-dev libimgui-dev xvfb xdotool
  # The Windows DLL: a POSIX-thread mingw cross compiler, dpkg-source for
  # GLEW's source package, and Wine on a virtual X server to run it.
  g++-mingw-w64-x86-64-posix dpkg-dev wine wine64 xvfb
)

# GLEW for mingw is built from Debian's source package, which apt only
# finds with a deb-src entry next to the binary ones.
src_list=/etc/apt/sources.list.d/debian-src.sources
need_src_list=0
if ! grep -rqsE '^(Types:.*deb-src|deb-src )' /etc/apt/sources.list /etc/apt/sources.list.d/; then
  need_src_list=1
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ] && [ "$need_src_list" -eq 0 ]; then
  exit 0
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
if [ "$need_src_list" -eq 1 ]; then
  # The first "Types: deb" stanza of the stock list, as deb-src.
  stanza=$(awk 'BEGIN{RS=""} /(^|\n)Types: deb(\n|$)/ {print; exit}' /etc/apt/sources.list.d/debian.sources)
  if [ -z "$stanza" ]; then
    echo "setup: no 'Types: deb' stanza in /etc/apt/sources.list.d/debian.sources to copy as deb-src" >&2
    exit 1
  fi
  echo "Adding $src_list"
  printf '%s\n' "${stanza/Types: deb/Types: deb-src}" | $sudo tee "$src_list" >/dev/null
fi
[ ${#missing[@]} -eq 0 ] || echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
if [ ${#missing[@]} -gt 0 ]; then
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
