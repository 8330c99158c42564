#!/usr/bin/env bash
# End-to-end check of the Windows plug-in, on Linux:
#   1. cross-builds build-win/Wuq_Ghostweave.dll and the Windows test programs;
#   2. checks the DLL's export table (exactly plugMain and SetLogCallback)
#      and import table (only DLLs every Windows has);
#   3. runs, under Wine on a virtual X server, the platform tests and a
#      headless host that renders a fixed scene through the DLL;
#   4. renders the same scene through the Linux build and compares frames;
#   5. renders with FX_PERF set and checks the DLL's perf.log line;
#   6. runs fxrun.exe info, render and preview under Wine, held against
#      Linux's and (the preview's screenshot) against render's frame;
#   7. runs fxrun.exe validate at level 1 under Wine on our DLL and on the
#      third-party-like test plug-in, row by row against Linux's;
#   8. runs fxrun validate X.dll --wine on Linux, end to end.
# Every process it starts is ended again, whatever happens. Outputs stay in
# build-win/test-run (frames, and on a mismatch the actual and difference
# pictures next to the expected ones, in frames-linux).
#
# BUILD_WIN_DIR and BUILD_LINUX_DIR choose the build folders (default
# build-win and build, the folder scripts/test.sh builds).
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD

win_build=${BUILD_WIN_DIR:-build-win}
linux_build=${BUILD_LINUX_DIR:-build}
run_dir="$repo/$win_build/test-run"

# What a clean 64-bit Windows provides, as the import table names it. The
# C++ runtime, libgcc and winpthread are linked in (a host that loads the
# plug-in has none of their DLLs); the plug-in loads shell32 at run time,
# fxrun.exe imports it for the preview's window (GLFW takes dropped files).
allowed_imports="KERNEL32.dll msvcrt.dll OPENGL32.dll"
fxrun_allowed_imports="$allowed_imports GDI32.dll USER32.dll SHELL32.dll"
expected_exports="SetLogCallback plugMain"

started=$(date +%s)
passed=0
failed=0
timings=()
pass() { passed=$((passed + 1)); echo "PASS  $1"; }
fail() { failed=$((failed + 1)); echo "FAIL  $1"; }
# Seconds since the given start, recorded for the summary.
timed() { timings+=("$(printf '%-38s %4d s' "$1" $(($(date +%s) - $2)))"); }

# --- 1. builds --------------------------------------------------------------
step=$(date +%s)
scripts/build-windows.sh Wuq_Ghostweave fxframes fxrun platform_tests stand_in_ffmpeg SdkLikeEffect
timed "Windows build" "$step"

step=$(date +%s)
if [ ! -f "$linux_build/CMakeCache.txt" ]; then
  cmake -S . -B "$linux_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$linux_build" -j "$(nproc)" --target Wuq_Ghostweave fxframes fxrun SdkLikeEffect
timed "Linux reference build" "$step"

dll="$win_build/Wuq_Ghostweave.dll"
fxframes_exe="$win_build/harness/fxframes/fxframes.exe"
platform_exe="$win_build/tests/platform/platform_tests.exe"
fxframes_linux="$linux_build/harness/fxframes/fxframes"
fxrun_exe="$win_build/harness/fxrun.exe"
fxrun_linux="$linux_build/harness/fxrun"

# --- 2. export and import tables ---------------------------------------------
dump=$(x86_64-w64-mingw32-objdump -p "$dll") || dump=""
if grep -q "^Magic.*020b" <<<"$dump" && x86_64-w64-mingw32-objdump -f "$dll" | grep -q "x86-64"; then
  pass "$dll is a 64-bit PE (PE32+, x86-64)"
else
  fail "$dll is not a 64-bit x86-64 PE"
fi

exports=$(sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$dump" |
  sed -n 's/^[[:space:]]*\[ *[0-9]*\] //p' | LC_ALL=C sort | xargs)
if [ "$exports" = "$expected_exports" ]; then
  pass "exports: $exports"
else
  fail "exports: expected exactly '$expected_exports', found ($(wc -w <<<"$exports") names): $(cut -c1-300 <<<"$exports")"
fi

# Only DLLs every Windows has: the plug-in's, and for fxrun.exe also the
# window and drawing libraries its hidden GL window and the preview need.
check_imports() {
  local binary=$1 allowed=$2 imports name unexpected=()
  imports=$(x86_64-w64-mingw32-objdump -p "$binary" | sed -n 's/^[[:space:]]*DLL Name: //p' | LC_ALL=C sort -u | xargs)
  for name in $imports; do
    grep -qiw -- "$name" <<<"$allowed" || unexpected+=("$name")
  done
  if [ -n "$imports" ] && [ ${#unexpected[@]} -eq 0 ]; then
    pass "$(basename "$binary") imports: $imports"
  else
    fail "$(basename "$binary") imports: ${unexpected[*]:-none at all} beyond $allowed (all: $imports)"
  fi
}
check_imports "$dll" "$allowed_imports"
check_imports "$fxrun_exe" "$fxrun_allowed_imports"

# --- 3. Wine on a virtual X server ----------------------------------------------
xvfb_pid=""
prefix="$run_dir/wineprefix"
cleanup() {
  local status=$?
  if [ -d "$prefix" ]; then
    WINEPREFIX="$prefix" timeout -k 5 30 wineserver -k >/dev/null 2>&1 || true
    WINEPREFIX="$prefix" timeout -k 5 30 wineserver -w >/dev/null 2>&1 || true
    rm -rf "$prefix"
  fi
  # The prefix fxrun validate --wine made for itself (about 700 MB).
  if [ -d "$run_dir/cache/ghostweave-fxrun/wine/prefix" ]; then
    WINEPREFIX="$run_dir/cache/ghostweave-fxrun/wine/prefix" timeout -k 5 30 wineserver -k >/dev/null 2>&1 || true
    rm -rf "$run_dir/cache/ghostweave-fxrun"
  fi
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

rm -rf "$run_dir"
mkdir -p "$run_dir/home" "$run_dir/cache" "$run_dir/frames-linux" "$run_dir/frames-windows"

# Xvfb picks a free display and writes its number to fd 3 once it accepts
# connections. Wine's GL needs GLX (without it SetPixelFormat fails).
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp +extension GLX \
  3>"$run_dir/xvfb-display" >"$run_dir/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 1 300); do
  [ -s "$run_dir/xvfb-display" ] && break
  kill -0 "$xvfb_pid" 2>/dev/null || break
  sleep 0.1
done
if [ ! -s "$run_dir/xvfb-display" ]; then
  cat "$run_dir/xvfb.log" >&2
  echo "test-windows: Xvfb did not start" >&2
  exit 1
fi

export DISPLAY=":$(tr -d '[:space:]' <"$run_dir/xvfb-display")"
export WINEPREFIX="$prefix" WINEARCH=win64 WINEDEBUG=-all
# No .NET or HTML engine installers, no desktop menu entries, and no
# debugger that would wait on a crash dialog.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d;winedbg.exe=d"
# Wine's Documents folder is the Linux HOME; nothing outside the run folder
# is touched. Wine converts the environment with the locale's charset.
export HOME="$run_dir/home" XDG_CACHE_HOME="$run_dir/cache" LC_ALL=C.UTF-8
# A Linux TZ makes the Windows runtime's local time UTC.
unset TZ

# Made in a step of its own, so a time-out cannot leave a half-made prefix
# for the runs below.
step=$(date +%s)
if timeout -k 10 180 wine wineboot --init >"$run_dir/wineboot.log" 2>&1 &&
   timeout -k 10 120 wineserver -w; then
  timed "Wine prefix" "$step"
else
  cat "$run_dir/wineboot.log" >&2
  echo "test-windows: creating the Wine prefix failed" >&2
  exit 1
fi

windows_path() { printf 'Z:%s' "$(realpath "$1")" | tr '/' '\\'; }
# Wine reports a program it could not start with the low byte of the NT
# status; WINEDEBUG=-all hides its own message.
wine_status_hint() {
  case $1 in
    53) echo " (a DLL it needs is missing: STATUS_DLL_NOT_FOUND)" ;;
    124 | 137) echo " (timed out)" ;;
  esac
}

step=$(date +%s)
status=0
FX_PLATFORM_TEST_EMPTY="" FX_PLATFORM_TEST_TEXT="Grüße 東京" \
  timeout -k 10 120 wine "$platform_exe" >"$run_dir/platform-tests.log" 2>&1 || status=$?
if [ "$status" -eq 0 ]; then
  pass "platform services under Wine ($(grep -o '\[  PASSED  \] [0-9]* tests' "$run_dir/platform-tests.log" | grep -o '[0-9]*') tests)"
else
  grep -E '^\[  FAILED  \]|Failure|Expected|Which is|Value of|Actual' "$run_dir/platform-tests.log" || true
  fail "platform services under Wine, exit code $status$(wine_status_hint "$status") (log: $run_dir/platform-tests.log)"
fi
timed "platform tests (Wine)" "$step"

# --- 4. the same frames from both builds -------------------------------------------
step=$(date +%s)
windows_rendered=0
status=0
FX_DEMO_CLOCK=1 timeout -k 10 300 wine "$fxframes_exe" render \
  "$(windows_path "$dll")" "$(windows_path "$run_dir/frames-windows")" || status=$?
if [ "$status" -eq 0 ]; then
  windows_rendered=1
  pass "Windows DLL rendered the fixture under Wine"
else
  fail "Windows DLL did not render the fixture under Wine: exit code $status$(wine_status_hint "$status")"
fi
timed "Windows render (Wine)" "$step"

step=$(date +%s)
linux_rendered=0
if MESA_SHADER_CACHE_DIR="$repo/$linux_build/mesa-shader-cache" FX_DEMO_CLOCK=1 \
   timeout -k 10 300 "$fxframes_linux" render "$linux_build/Wuq_Ghostweave.so" "$run_dir/frames-linux"; then
  linux_rendered=1
else
  fail "Linux build did not render the fixture"
fi
timed "Linux render" "$step"

if [ "$windows_rendered" = 1 ] && [ "$linux_rendered" = 1 ]; then
  if timeout -k 10 60 "$fxframes_linux" compare "$run_dir/frames-linux" "$run_dir/frames-windows"; then
    pass "Windows frames match the Linux frames"
  else
    fail "Windows frames differ from the Linux frames (actual and difference pictures in $run_dir/frames-linux)"
  fi
fi

# --- 5. the performance monitor's log from the DLL --------------------------------
# With FX_PERF set, the DLL appends a line every 5 s to perf.log in the
# WuqFX folder of the Documents folder the shell names; the render runs
# long enough for one.
step=$(date +%s)
documents=$(find "$prefix/drive_c/users" -mindepth 2 -maxdepth 2 -name Documents ! -path '*/Public/*' | head -n 1)
if [ -z "$documents" ]; then
  fail "the Wine prefix has no user Documents folder"
else
  mkdir -p "$documents/WuqFX" "$run_dir/frames-perf"
  perf_log="$documents/WuqFX/perf.log"
  rm -f "$perf_log"
  status=0
  FX_PERF=1 FX_DEMO_CLOCK=1 timeout -k 10 180 wine "$fxframes_exe" render \
    "$(windows_path "$dll")" "$(windows_path "$run_dir/frames-perf")" 6 \
    >"$run_dir/perf-render.log" 2>&1 || status=$?
  line_format='^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}  Wuq Ghostweave  +96x64    scale 100%  +[0-9.]+ fps  gpu +-?[0-9.]+ ms \(max +[0-9.]+\)  cpu +[0-9.]+ ms \(max +[0-9.]+\)$'
  if [ "$status" -ne 0 ]; then
    fail "FX_PERF render under Wine: exit code $status$(wine_status_hint "$status") (log: $run_dir/perf-render.log)"
  elif [ -s "$perf_log" ] && grep -Eq "$line_format" "$perf_log" && ! grep -Evq "$line_format" "$perf_log"; then
    pass "FX_PERF: the DLL wrote $(wc -l <"$perf_log") perf.log line(s) in the Documents folder"
  else
    fail "FX_PERF: no perf.log line in the expected format in $documents/WuqFX ($(cat "$perf_log" 2>/dev/null || echo 'no file'))"
  fi
fi
timed "FX_PERF render (Wine)" "$step"

# --- 6. fxrun.exe: info and render as on Linux ----------------------------------
step=$(date +%s)
mkdir -p "$run_dir/fxrun"
# The same description, but for the path of the plug-in (the first line).
status=0
timeout -k 10 120 wine "$fxrun_exe" info "$(windows_path "$dll")" >"$run_dir/fxrun/info-windows.txt" 2>&1 || status=$?
"$fxrun_linux" info "$linux_build/Wuq_Ghostweave.so" >"$run_dir/fxrun/info-linux.txt" 2>&1 || true
if [ "$status" -eq 0 ] && diff <(tr -d '\r' <"$run_dir/fxrun/info-windows.txt" | sed 1d) \
     <(sed 1d "$run_dir/fxrun/info-linux.txt") >"$run_dir/fxrun/info.diff"; then
  pass "fxrun.exe info describes the DLL as fxrun info the .so ($(grep -c '^ *[0-9]' "$run_dir/fxrun/info-linux.txt") parameter lines)"
else
  fail "fxrun.exe info: exit code $status$(wine_status_hint "$status"), or a description unlike Linux's ($run_dir/fxrun/info.diff)"
fi

# The demo clip needs no ffmpeg; its frames through the DLL are the Linux
# build's.
render_args=(--size 160x90 --frames 8 --quiet)
status=0
FX_DEMO_CLOCK=1 timeout -k 10 300 wine "$fxrun_exe" render --plugin "$(windows_path "$dll")" "${render_args[@]}" \
  -o "$(windows_path "$run_dir/fxrun")\\demo-windows\\frame-%02d.png" >"$run_dir/fxrun/render-windows.log" 2>&1 || status=$?
FX_DEMO_CLOCK=1 MESA_SHADER_CACHE_DIR="$repo/$linux_build/mesa-shader-cache" timeout -k 10 300 \
  "$fxrun_linux" render --plugin "$linux_build/Wuq_Ghostweave.so" "${render_args[@]}" \
  -o "$run_dir/fxrun/demo-linux/frame-%02d.png" >"$run_dir/fxrun/render-linux.log" 2>&1 || true
if [ "$status" -ne 0 ]; then
  fail "fxrun.exe render of the demo clip: exit code $status$(wine_status_hint "$status") (log: $run_dir/fxrun/render-windows.log)"
elif timeout -k 10 60 "$fxframes_linux" compare "$run_dir/fxrun/demo-linux" "$run_dir/fxrun/demo-windows" \
       >"$run_dir/fxrun/compare.log" 2>&1; then
  pass "fxrun.exe render of the demo clip through the DLL matches fxrun render on Linux ($(grep -o 'worst frame[^;]*' "$run_dir/fxrun/compare.log"))"
else
  fail "fxrun.exe render: its frames differ from Linux's ($run_dir/fxrun/compare.log)"
fi

# The preview in a window on the virtual display, its plug-in in a process
# of its own (fxrun.exe again): its screenshot after frame N, and its
# recording's frame N, are render's frame N of the same clip and values,
# exactly; the frame before is another picture, so it is frame N and not
# merely some frame. The option value with a space crosses the child's
# command line.
preview_args=(--size 160x90 --set Smear=0.7 --set "Material=Leaf Paper" --plugin "$(windows_path "$dll")")
status=0
FX_DEMO_CLOCK=1 timeout -k 10 120 wine "$fxrun_exe" preview "${preview_args[@]}" --frames 8 \
  --screenshot "$(windows_path "$run_dir/fxrun")\\preview-shot.png" \
  --record "$(windows_path "$run_dir/fxrun")\\preview-recorded\\" >"$run_dir/fxrun/preview.log" 2>&1 || status=$?
FX_DEMO_CLOCK=1 timeout -k 10 120 wine "$fxrun_exe" render "${preview_args[@]}" --frames 8 --quiet \
  -o "$(windows_path "$run_dir/fxrun")\\preview-render\\" >"$run_dir/fxrun/preview-render.log" 2>&1 || true
rendered="$run_dir/fxrun/preview-render/frame_0008.png"
if [ "$status" -ne 0 ]; then
  fail "fxrun.exe preview --frames 8 --screenshot: exit code $status$(wine_status_hint "$status") (log: $run_dir/fxrun/preview.log)"
elif cmp -s "$run_dir/fxrun/preview-shot.png" "$rendered" &&
     cmp -s "$run_dir/fxrun/preview-recorded/frame_0008.png" "$rendered" &&
     ! cmp -s "$run_dir/fxrun/preview-shot.png" "$run_dir/fxrun/preview-render/frame_0007.png"; then
  pass "fxrun.exe preview: the screenshot and the recording after frame 8 are fxrun.exe render's frame 8, byte for byte"
else
  fail "fxrun.exe preview: the screenshot or the recording is not render's frame 8 ($run_dir/fxrun/preview-shot.png, $rendered)"
fi
# The private copy of the DLL it ran from is gone with it.
left=$(find "$prefix/drive_c/users" -maxdepth 5 -name 'fxrun-preview-*' 2>/dev/null)
if [ -z "$left" ]; then
  pass "fxrun.exe preview leaves no copy of the plug-in among the temporary files"
else
  fail "fxrun.exe preview left its copies of the plug-in behind: $left"
fi

# Frames already there are kept: the render says so and replaces nothing.
status=0
before=$(sha256sum "$run_dir/fxrun/demo-windows/frame-01.png" 2>/dev/null)
timeout -k 10 120 wine "$fxrun_exe" render --plugin "$(windows_path "$dll")" --size 160x90 --frames 2 --quiet \
  --set Mix=0 -o "$(windows_path "$run_dir/fxrun")\\demo-windows\\frame-%02d.png" >"$run_dir/fxrun/exists.log" 2>&1 || status=$?
if [ "$status" -eq 10 ] && [ "$(sha256sum "$run_dir/fxrun/demo-windows/frame-01.png")" = "$before" ]; then
  pass "fxrun.exe render onto frames already there: exit code 10, nothing replaced"
else
  fail "fxrun.exe render onto frames already there: exit code $status (wanted 10) ($run_dir/fxrun/exists.log)"
fi

# Wine's PATH has no ffmpeg.exe: a clip to write says what to do.
status=0
timeout -k 10 120 wine "$fxrun_exe" render --plugin "$(windows_path "$dll")" "${render_args[@]}" \
  -o "$(windows_path "$run_dir/fxrun")\\clip.mkv" >"$run_dir/fxrun/no-ffmpeg.log" 2>&1 || status=$?
if [ "$status" -eq 1 ] && grep -q "ffmpeg.exe was not found, neither beside fxrun.exe nor in a folder on PATH" "$run_dir/fxrun/no-ffmpeg.log" &&
   [ ! -e "$run_dir/fxrun/clip.mkv" ]; then
  pass "fxrun.exe render without ffmpeg.exe: exit code 1, and it says where ffmpeg.exe belongs"
else
  fail "fxrun.exe render without ffmpeg.exe: exit code $status, $(tr -d '\r' <"$run_dir/fxrun/no-ffmpeg.log" | tail -n 1)"
fi
# ffprobe.exe beside fxrun.exe is found before PATH and run with the
# clip's path; here it is a copy of fxrun.exe, whose complaint about its
# arguments (from its standard error) becomes the render's message.
tools="$run_dir/fxrun/tools folder"
mkdir -p "$tools"
cp "$fxrun_exe" "$tools/fxrun.exe"
cp "$fxrun_exe" "$tools/ffprobe.exe"
: >"$tools/a clip.mkv"
status=0
timeout -k 10 120 wine "$tools/fxrun.exe" render "$(windows_path "$tools")\\a clip.mkv" --plugin "$(windows_path "$dll")" \
  -o "$(windows_path "$tools")\\out\\" >"$run_dir/fxrun/beside.log" 2>&1 || status=$?
if [ "$status" -eq 9 ] && grep -q "cannot read .*a clip.mkv: fxrun: unknown command '-v'" "$run_dir/fxrun/beside.log"; then
  pass "fxrun.exe runs the ffprobe.exe beside it and reports its last word"
else
  fail "fxrun.exe with ffprobe.exe beside it: exit code $status (wanted 9), $(tr -d '\r' <"$run_dir/fxrun/beside.log" | tail -n 1)"
fi
# Frames piped to the ffmpeg.exe beside fxrun.exe (a stand-in that keeps
# the bytes), through a command line with spaces in its paths.
cp "$win_build/tests/platform/stand_in_ffmpeg.exe" "$tools/ffmpeg.exe"
status=0
timeout -k 10 120 wine "$tools/fxrun.exe" render --plugin "$(windows_path "$dll")" --size 160x90 --frames 4 --quiet \
  -o "$(windows_path "$tools")\\out clip.mkv" >"$run_dir/fxrun/encoder.log" 2>&1 || status=$?
size=$(stat -c %s "$tools/out clip.mkv" 2>/dev/null || echo none)
if [ "$status" -eq 0 ] && [ "$size" = $((4 * 160 * 90 * 4)) ] && ! ls -a "$tools" | grep -q partial; then
  pass "fxrun.exe render -o clip.mkv: 4 frames of 160x90 piped to ffmpeg.exe, the file in place"
else
  fail "fxrun.exe render through ffmpeg.exe: exit code $status, $size bytes (wanted $((4 * 160 * 90 * 4))) ($run_dir/fxrun/encoder.log)"
fi
timed "fxrun.exe info, render, preview (Wine)" "$step"

# --- 7. fxrun.exe validate: the same rows as on Linux -------------------------------
# Level 1 (CI's quick level) of our DLL, and of the third-party-like
# plug-in in the traits that crash (stale handles), leak state (blending
# put back to GL's default), hang, abort on a second thread, overflow the
# stack, let an exception escape a thread of its own and draw wrong colour
# at the defaults; each report held row by row against the Linux
# build's on the .so (tests/validator/same-rows.py).
step=$(date +%s)
validate_dir="$run_dir/validate"
mkdir -p "$validate_dir"
sdklike_dll="$win_build/tests/plugins/SdkLikeEffect.dll"
sdklike_so="$linux_build/tests/plugins/SdkLikeEffect.so"
validate_both() {  # name plugin.dll plugin.so trait "fxrun validate options" expectations...
  local name=$1 dll_path=$2 so_path=$3 trait=$4 options=$5 status=0
  shift 5
  # shellcheck disable=SC2086  # the options are words
  FX_SDKLIKE=$trait timeout -k 10 600 wine "$fxrun_exe" validate "$(windows_path "$dll_path")" --level 1 $options \
    --report "$(windows_path "$validate_dir")\\$name-windows.json" >"$validate_dir/$name-windows.txt" 2>&1 || status=$?
  # shellcheck disable=SC2086
  FX_SDKLIKE=$trait MESA_SHADER_CACHE_DIR="$repo/$linux_build/mesa-shader-cache" timeout -k 10 600 \
    "$fxrun_linux" validate "$so_path" --level 1 $options --report "$validate_dir/$name-linux.json" \
    >"$validate_dir/$name-linux.txt" 2>&1 || true
  if [ ! -s "$validate_dir/$name-windows.json" ]; then
    fail "fxrun.exe validate ($name): no report, exit code $status$(wine_status_hint "$status") ($validate_dir/$name-windows.txt)"
  elif python3 tests/validator/same-rows.py "$validate_dir/$name-linux.json" "$validate_dir/$name-windows.json" "$@" \
         >"$validate_dir/$name-rows.txt"; then
    pass "fxrun.exe validate ($name): $(tail -n 1 "$validate_dir/$name-rows.txt") from Linux's, exit code $status"
  else
    fail "fxrun.exe validate ($name): rows unlike Linux's ($validate_dir/$name-rows.txt):$(sed -n '/differences$/,$p' "$validate_dir/$name-rows.txt")"
  fi
}
stale="entry-points/stale instance handle, every instance code"
second_thread="threads/parameters, time and beat set from a second thread while frames render"
validate_both ghostweave "$dll" "$linux_build/Wuq_Ghostweave.so" "" "" \
  "identity/frame time=pass:ms per frame"
validate_both sdklike "$sdklike_dll" "$sdklike_so" "" "" \
  "$stale=warn:crashed: access violation" "host-state/blending=warn:blend: on -> off"
validate_both sdklike-hangs "$sdklike_dll" "$sdklike_so" hangs "--only threads --hang-seconds 2" \
  "$second_thread=warn:made no progress within its time limit"
validate_both sdklike-one-thread "$sdklike_dll" "$sdklike_so" one-thread "--only threads" \
  "$second_thread=warn:crashed: aborted"
validate_both sdklike-overflows-stack "$sdklike_dll" "$sdklike_so" overflows-stack "--only identity" \
  "identity/frame time=FAIL:crashed: stack overflow (exception 0xC00000FD), in code 17 at the step 'frame'"
validate_both sdklike-throws-on-a-thread "$sdklike_dll" "$sdklike_so" throws-on-a-thread "--only identity" \
  "identity/frame time=FAIL:crashed: aborted (abort(), or a C++ exception nobody caught)"
validate_both sdklike-invalid-at-defaults "$sdklike_dll" "$sdklike_so" invalid-at-defaults "--only parameters,clocks" \
  "parameters/at the defaults (the baseline)=FAIL:not valid premultiplied colour"
timed "fxrun.exe validate (Wine)" "$step"

# --- 8. fxrun validate X.dll --wine on Linux, end to end ---------------------------
# The Linux fxrun runs fxrun.exe under Wine on a display and in a prefix of
# its own: the third-party-like DLL crashing in its third frame fails as the
# .so does (the same rows, JSON and JUnit failures), and as it is, passes.
step=$(date +%s)
wine_dir="$run_dir/wine-run"
mkdir -p "$wine_dir"
status=0
FX_SDKLIKE=crashes MESA_SHADER_CACHE_DIR="$repo/$linux_build/mesa-shader-cache" timeout -k 10 300 \
  "$fxrun_linux" validate "$sdklike_so" --level 1 --report "$wine_dir/crashes-linux.json" \
  --junit "$wine_dir/crashes-linux.xml" >"$wine_dir/crashes-linux.txt" 2>&1 || true
FX_SDKLIKE=crashes timeout -k 10 600 "$fxrun_linux" validate "$sdklike_dll" --wine --wine-fxrun "$fxrun_exe" \
  --level 1 --report "$wine_dir/crashes.json" --junit "$wine_dir/crashes.xml" >"$wine_dir/crashes.txt" 2>&1 || status=$?
failures() { grep -o '<failure' "$1" 2>/dev/null | wc -l; }
if [ "$status" -eq 11 ] && grep -q "no Windows GPU driver is involved" "$wine_dir/crashes.txt" &&
   python3 tests/validator/same-rows.py "$wine_dir/crashes-linux.json" "$wine_dir/crashes.json" \
     "identity/frame time=FAIL:crashed: access violation" >"$wine_dir/crashes-rows.txt" &&
   [ "$(failures "$wine_dir/crashes.xml")" -gt 0 ] &&
   [ "$(failures "$wine_dir/crashes.xml")" = "$(failures "$wine_dir/crashes-linux.xml")" ] &&
   ! grep -q 'Z:\\' "$wine_dir/crashes.json" "$wine_dir/crashes.xml"; then
  pass "validate --wine, a DLL that crashes: exit code 11, $(tail -n 1 "$wine_dir/crashes-rows.txt") from the .so's, $(failures "$wine_dir/crashes.xml") JUnit failures as on Linux"
else
  fail "validate --wine, a DLL that crashes: exit code $status (wanted 11), JUnit failures $(failures "$wine_dir/crashes.xml") (Linux $(failures "$wine_dir/crashes-linux.xml")); $wine_dir/crashes.txt, crashes-rows.txt"
fi
status=0
timeout -k 10 600 "$fxrun_linux" validate "$sdklike_dll" --wine --wine-fxrun "$fxrun_exe" --level 1 \
  --report "$wine_dir/passes.json" >"$wine_dir/passes.txt" 2>&1 || status=$?
if [ "$status" -eq 0 ] && grep -q '"result": "passed"' "$wine_dir/passes.json" && grep -q '^PASSED: ' "$wine_dir/passes.txt"; then
  pass "validate --wine, a DLL that passes: exit code 0, $(grep '^PASSED: ' "$wine_dir/passes.txt")"
else
  fail "validate --wine, a DLL that passes: exit code $status ($wine_dir/passes.txt)"
fi
timed "validate --wine (Linux)" "$step"

echo
echo "Times:"
printf '  %s\n' "${timings[@]}"
printf '  %-38s %4d s\n' "total" $(($(date +%s) - started))
echo "windows: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
