#!/usr/bin/env bash
# scripts/gallery.sh at a tiny size into a scratch folder, then the guide
# checked against what it made.
#   gallery-test.sh BUILD_DIR OUT_DIR
set -euo pipefail
build=$1 out=$2
repo=$(cd "$(dirname "$0")/../.." && pwd)
rm -rf "$out"
"$repo/scripts/gallery.sh" --build "$build" --out "$out" --size 48x27 --frames 3
python3 "$repo/tests/release/check_guide.py" "$build/harness/fxrun" "$build/Wuq_Ghostweave.so" \
  "$repo/README.md" "$out"
[ -f "$out/ghostweave.png" ] || { echo "gallery: no title picture"; exit 1; }
