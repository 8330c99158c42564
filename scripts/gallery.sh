#!/usr/bin/env bash
# Renders the user guide's pictures: one labelled sheet per parameter of the
# plug-in, a row per value, and a picture of the effect for the guide's top.
# Each sheet shows its parameter where it acts: the setting it needs to show
# at all (paper under Grain, falling debris under Ground), the moments and
# the part of the frame where it changes something, and values far enough
# apart to tell; the other parameters stay at their defaults.
#
#   scripts/gallery.sh [--out DIR] [--size WxH] [--frames N] [--build DIR] [--plan]
#
# Defaults: docs/images, frames rendered at 384x216, the build in build/.
# --frames N renders only N frames per sheet (a quick look; the sheets then
# miss what builds up over time). --plan prints, instead of rendering, a line
# per sheet (name, values, cell width and height, frames per row; tab-
# separated) for tests/release/check_sheets.py.
#
# The parameter list comes from the plug-in itself (fxrun info --json): a new
# parameter gets a sheet of five values across its range, or of every
# option, without a change here; its row in sheet() below can then say how
# it shows best.
set -euo pipefail
cd "$(dirname "$0")/.."

out=docs/images
size=384x216
frames=
build=build
plan_only=
while [ $# -gt 0 ]; do
  case $1 in
    --out) out=$2; shift 2 ;;
    --size) size=$2; shift 2 ;;
    --frames) frames=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    --plan) plan_only=1; shift ;;
    *) echo "gallery: unknown argument '$1' (--out DIR, --size WxH, --frames N, --build DIR, --plan)" >&2; exit 2 ;;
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
w=${size%x*} h=${size#*x}

# How a parameter's sheet shows it, a field each, '|' between them:
#   settings   --set values for every row, ';' between them
#   values     the sweep's values (empty: five across the range, or every option)
#   start      seconds into the demo clip (the figure walks in from the left,
#              waves at the centre around 2 s and walks on)
#   frames     frames rendered; the sheet shows the first, middle and last
#   area       the part of the frame shown: left, top, width, height in
#              percent of the frame (empty: all of it)
#   input      "noisy" for the demo clip with a keyer's noise on its alpha
#   zoom       renders the frame this many times larger (empty: 1), so fine
#              detail is big enough to see in the area shown
# The figure at the centre of the frame, where most parameters act.
figure="30,0,40,100"
sheet() {
  case $1 in
    Foliage) echo "|0,0.3,0.6,1|1.7|15|$figure|" ;;
    Smear) echo "Background=1|0,0.5,1|1.2|20|22,5,26,40|" ;;
    Sepia) echo "Background=1;Foliage=0.2|0,0.5,1|1.7|15|$figure|" ;;
    Grain) echo "Background=1|0,1|1.7|3|72,10,20,30||3" ;;
    Flower) echo "|0,0.3,0.6,1|1.85|15|38,8,24,40|" ;;
    Background) echo "|0,0.5,1|1.7|15||" ;;
    Volume_3D) echo "Foliage=0.3|0,0.5,1|1.7|15|$figure|" ;;
    Mix) echo "|0,0.5,1|1.7|15|$figure|" ;;
    Motion_Mode) echo "||1.7|15|$figure|" ;;
    Motion) echo "Motion_Mode=Motion|0,0.5,1|1.7|15|$figure|" ;;
    Motion_Sens) echo "Motion_Mode=Motion;Background=1|0,0.5,1|1.6|20|35,10,30,60|noisy" ;;
    Motion_Decay) echo "Motion_Mode=Motion|0,0.9,0.99|1.7|15|$figure|" ;;
    Studio_3D) echo "|0,0.5,1|1.7|15|$figure|" ;;
    Debris) echo "Material=Auto|0,0.15,0.4,1|1.4|36|30,40,45,60|" ;;
    Collide) echo "Material=Solid;Debris=1|0,1|1.0|45|0,40,100,60|" ;;
    Ground) echo "Material=Auto;Debris=1|0,1|1.0|60|0,55,100,45|" ;;
    Material) echo "Debris=1||1.4|36|32,45,40,55|" ;;
    Edge_Smooth) echo "|0,0.8,1|1.7|15|$figure|noisy" ;;
    Inertia) echo "|0,1,2|1.6|12|$figure|" ;;
    Luma_Key) echo "Mask_Source=Luma Key|0.12,0.3,0.5|1.7|15|$figure|" ;;
    Render_Scale) echo "|Full,75%,50%|1.7|15|$figure|" ;;
    *) echo "||1.7|15|$figure|" ;;
  esac
}

# One line per parameter: name, then the values of its whole range joined by
# commas.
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
' > "${TMPDIR:-/tmp}/gallery-sweeps.$$"
sweeps=$(cat "${TMPDIR:-/tmp}/gallery-sweeps.$$")
rm -f "${TMPDIR:-/tmp}/gallery-sweeps.$$"

# The sheet's area in pixels of the frame rendered at `zoom` times the size:
# x,y,w,h.
area_pixels() {
  local IFS=, zw=$((w * $2)) zh=$((h * $2))
  # shellcheck disable=SC2086
  set -- $1
  echo "$(($1 * zw / 100)),$(($2 * zh / 100)),$(($3 * zw / 100)),$(($4 * zh / 100))"
}

if [ -n "$plan_only" ]; then
  while IFS=$'\t' read -r name range; do
    IFS='|' read -r settings values start count area input zoom <<<"$(sheet "$name")"
    cell="$((w * ${zoom:-1})),$((h * ${zoom:-1}))"
    if [ -n "$area" ]; then cell=$(area_pixels "$area" "${zoom:-1}" | cut -d, -f3,4); fi
    printf '%s\t%s\t%s\t%s\t3\n' "$name" "${values:-$range}" "${cell%,*}" "${cell#*,}"
  done <<<"$sweeps"
  exit 0
fi

mkdir -p "$out"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# The demo clip with a keyer's noise on its alpha, for the key's own
# parameters: the clip as it is (Mix 0), then grain on the alpha plane that
# changes every frame, the same grain on every run.
noisy_clip() {
  local dir=$scratch/noisy-$1
  if [ ! -d "$dir" ]; then
    "$fxrun" render --plugin "$plugin" --size "$((w * $1))x$((h * $1))" --set Mix=0 --quiet \
      -o "$scratch/clean-$1/" </dev/null
    mkdir -p "$dir"
    ffmpeg -nostdin -v error -framerate 30 -i "$scratch/clean-$1/frame_%04d.png" \
      -vf "format=rgba,noise=c3s=25:c3f=t+u:c3_seed=7" "$dir/%04d.png"
  fi
  echo "$dir/%04d.png"
}

# A sheet in 256 colours is a third of the size and looks the same on a
# page; the guide's pictures stay small enough for a slow connection.
shrink() {
  ffmpeg -nostdin -v error -y -i "$1" \
    -vf "split[a][b];[a]palettegen=max_colors=256:stats_mode=full[p];[b][p]paletteuse=dither=none" \
    "$1.tmp.png" && mv "$1.tmp.png" "$1"
}

count=0
while IFS=$'\t' read -r name range; do
  IFS='|' read -r settings values start length area input zoom <<<"$(sheet "$name")"
  zoom=${zoom:-1}
  args=(--plugin "$plugin" --size "$((w * zoom))x$((h * zoom))" --start "$start" --frames "${frames:-$length}"
        --sheet-frames 3 --quiet --overwrite)
  if [ -n "$settings" ]; then
    IFS=';' read -r -a each <<<"$settings"
    for s in "${each[@]}"; do args+=(--set "$s"); done
  fi
  [ -z "$area" ] || args+=(--sheet-area "$(area_pixels "$area" "$zoom")")
  clip=()
  [ "$input" != noisy ] || clip=("$(noisy_clip "$zoom")")
  "$fxrun" render "${clip[@]}" "${args[@]}" --sweep "$name=${values:-$range}" \
    --contact-sheet "$out/$name.png" </dev/null
  shrink "$out/$name.png"
  count=$((count + 1))
done <<<"$sweeps"

# The guide's first picture: one moment of the clip at one and a half times the sheets'
# frame size, on a paper background.
"$fxrun" render --plugin "$plugin" --size "$((w * 3 / 2))x$((h * 3 / 2))" --start 2 --frames 1 \
  --quiet --overwrite --set Background=1 -o "$out/ghostweave.png"
shrink "$out/ghostweave.png"
echo "gallery: $count parameter sheets and the title picture in $out"
