#!/usr/bin/env bash
# fxrun preview's frame rate, on a virtual display: frames per second of
# `preview --frames` at 640x360 and 1920x1080, for this build's Ghostweave
# and for a pass-through test plug-in (whose frames cost little, so what
# the preview itself adds shows). The time to start is taken out: each
# rate is (N2 - N1) frames over the difference of two runs' times.
#
#   scripts/bench-preview.sh [FXRUN...]   # default: build/harness/fxrun
#
# Given several fxrun programs (another build's, say), each repetition runs
# every one of them in turn, so a load that changes meanwhile falls on all
# alike. A benchmark, not a test: the numbers depend on the machine.
set -euo pipefail
cd "$(dirname "$0")/.."
programs=("$@")
[ ${#programs[@]} -gt 0 ] || programs=(build/harness/fxrun)
repetitions=${REPETITIONS:-3}
export MESA_SHADER_CACHE_DIR="$PWD/build/mesa-shader-cache"

seconds() {  # program plugin size frames
    local start end
    start=$(date +%s.%N)
    "$1" preview --plugin "$2" --size "$3" --frames "$4" --quiet >/dev/null 2>&1
    end=$(date +%s.%N)
    awk "BEGIN { print $end - $start }"
}

measure() {  # plugin size n1 n2
    for _ in $(seq "$repetitions"); do
        local line="$(basename "$1" .so) $2:"
        for program in "${programs[@]}"; do
            local t1 t2
            t1=$(seconds "$program" "$1" "$2" "$3")
            t2=$(seconds "$program" "$1" "$2" "$4")
            line+=" $(awk "BEGIN { printf \"%.1f\", ($4 - $3) / ($t2 - $t1) }") fps"
        done
        echo "$line"
    done
}

run() {
    measure build/Wuq_Ghostweave.so 640x360 20 220
    measure build/Wuq_Ghostweave.so 1920x1080 5 45
    measure build/tests/preview/PreviewProbeA.so 640x360 30 530
    measure build/tests/preview/PreviewProbeA.so 1920x1080 10 110
}

if [ "${1:-}" = --on-display ]; then
    shift
    programs=("$@")
    [ ${#programs[@]} -gt 0 ] || programs=(build/harness/fxrun)
    run
else
    echo "frames per second, one column per program: ${programs[*]}"
    xvfb-run -a -s "-screen 0 1280x1024x24" "$0" --on-display "${programs[@]}"
fi
