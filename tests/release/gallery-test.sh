#!/usr/bin/env bash
# scripts/gallery.sh at a small size into a scratch folder, then the guide
# checked against what it made, and every sheet's rows held to a visible
# difference (tests/release/check_sheets.py).
#   gallery-test.sh BUILD_DIR OUT_DIR
set -euo pipefail
build=$1 out=$2
repo=$(cd "$(dirname "$0")/../.." && pwd)
rm -rf "$out"
size=192x108
"$repo/scripts/gallery.sh" --build "$build" --out "$out" --size "$size"
python3 "$repo/tests/release/check_guide.py" "$build/harness/fxrun" "$build/Wuq_Ghostweave.so" \
  "$repo/README.md" "$out"
[ -f "$out/ghostweave.png" ] || { echo "gallery: no title picture"; exit 1; }
"$repo/scripts/gallery.sh" --build "$build" --size "$size" --plan >"$out/plan.txt"
python3 "$repo/tests/release/check_sheets.py" "$out/plan.txt" "$out"
