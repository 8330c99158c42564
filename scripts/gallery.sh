#!/usr/bin/env bash
# Renders the user guide's pictures: one labelled sheet per parameter of the
# plug-in (five values across a range, every option of an option list), the
# same frames of the built-in demo clip in every row, the other parameters at
# their defaults; and a picture of the effect for the guide's top.
#
#   scripts/gallery.sh [--out DIR] [--size WxH] [--frames N] [--build DIR]
#
# Defaults: docs/images, 192x108, 30 frames from 1.5 s into the clip, the
# build in build/. The parameter list comes from the plug-in itself (fxrun
# info --json), so a new parameter gets its sheet without a change here.
set -euo pipefail
cd "$(dirname "$0")/.."

out=docs/images
size=192x108
frames=30
build=build
while [ $# -gt 0 ]; do
  case $1 in
    --out) out=$2; shift 2 ;;
    --size) size=$2; shift 2 ;;
    --frames) frames=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    *) echo "gallery: unknown argument '$1' (--out DIR, --size WxH, --frames N, --build DIR)" >&2; exit 2 ;;
  esac
done

if [ ! -x "$build/harness/fxrun" ] || [ ! -f "$build/Wuq_Ghostweave.so" ]; then
  scripts/setup.sh
  [ -f "$build/CMakeCache.txt" ] || cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$build" -j "$(nproc)" --target fxrun Wuq_Ghostweave
fi
fxrun=$build/harness/fxrun
plugin=$build/Wuq_Ghostweave.so
export MESA_SHADER_CACHE_DIR=${MESA_SHADER_CACHE_DIR:-$(cd "$build" && pwd)/mesa-shader-cache}
mkdir -p "$out"

# Parameters that only act while another one is set: their sheets show them
# with that one set, and the guide says so.
companion() {
  case $1 in
    Motion|Motion_Sens|Motion_Decay) echo "Motion_Mode=Motion" ;;
    Debris|Collide|Ground) echo "Material=Auto" ;;
    Material) echo "Debris=1" ;;
    Luma_Key) echo "Mask_Source=Luma Key" ;;
  esac
}

# One line per parameter: name, then the sweep's values joined by commas.
"$fxrun" info --json "$plugin" | python3 -c '
import json, sys
for p in json.load(sys.stdin)["parameters"]:
    if p["type"] == "option":
        values = [o["label"] for o in p["options"]]
    elif "min" in p and "max" in p:
        lo, hi = p["min"], p["max"]
        values = ["%g" % round(lo + (hi - lo) * k / 4, 4) for k in range(5)]
    else:
        continue
    print(p["name"] + "\t" + ",".join(values))
' > "$out/.sweeps"

# A sheet in 256 colours is a third of the size and looks the same on a
# page; the guide's pictures stay small enough for a slow connection.
shrink() {
  ffmpeg -nostdin -v error -y -i "$1" \
    -vf "split[a][b];[a]palettegen=max_colors=256:stats_mode=full[p];[b][p]paletteuse=dither=none" \
    "$1.tmp.png" && mv "$1.tmp.png" "$1"
}

common=(--plugin "$plugin" --size "$size" --start 1.5 --frames "$frames" --sheet-frames 3 --quiet --overwrite)
count=0
while IFS=$'\t' read -r name values; do
  extra=()
  if c=$(companion "$name") && [ -n "$c" ]; then extra=(--set "$c"); fi
  "$fxrun" render "${common[@]}" "${extra[@]}" --sweep "$name=$values" --contact-sheet "$out/$name.png" </dev/null
  shrink "$out/$name.png"
  count=$((count + 1))
done < "$out/.sweeps"
rm -f "$out/.sweeps"

# The guide's first picture: one moment of the clip at three times the
# sheets' size, on a paper background.
w=${size%x*} h=${size#*x}
"$fxrun" render --plugin "$plugin" --size "$((w * 3))x$((h * 3))" --start 2 --frames 1 \
  --quiet --overwrite --set Background=1 -o "$out/ghostweave.png"
shrink "$out/ghostweave.png"
echo "gallery: $count parameter sheets and the title picture in $out"
