#!/usr/bin/env bash
# The main job on a fresh machine: set up, build, then render the built-in
# demo clip (a walking figure over transparency) through Ghostweave into a
# video and a contact sheet, once as it is and once shedding debris ("Leaf
# Paper", the effect's own material). No GPU and no media files are needed.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
# Only what the renders below run; scripts/test.sh builds the rest (the
# tests) in the same folder.
cmake --build build -j "$(nproc)" --target Wuq_Ghostweave fxrun

# Shaders are compiled on their first frame; a cache in the build tree
# makes every later run start at once.
export MESA_SHADER_CACHE_DIR="$PWD/build/mesa-shader-cache"

build/harness/fxrun info build/Wuq_Ghostweave.so
echo

mkdir -p build/demo
build/harness/fxrun render \
  -o build/demo/ghostweave-demo.mp4 \
  --contact-sheet build/demo/ghostweave-demo-sheet.png \
  --overwrite

build/harness/fxrun render \
  --set Material=Auto --set Debris=0.8 \
  -o build/demo/ghostweave-debris.mp4 \
  --contact-sheet build/demo/ghostweave-debris-sheet.png \
  --overwrite

echo
echo "Video:         $PWD/build/demo/ghostweave-demo.mp4"
echo "Contact sheet: $PWD/build/demo/ghostweave-demo-sheet.png"
echo "With debris:   $PWD/build/demo/ghostweave-debris.mp4"
echo "               $PWD/build/demo/ghostweave-debris-sheet.png"
