#!/usr/bin/env bash
# A plug-in must export exactly the two FFGL entry points: a host looks for
# them by name, and anything else exported can clash with the host's own.
set -euo pipefail
plugin=$1
exports=$(nm -D --defined-only "$plugin" | awk '{print $3}' | sort | tr '\n' ' ')
if [ "$exports" != "SetLogCallback plugMain " ]; then
  echo "$plugin exports: $exports" >&2
  echo "expected exactly: SetLogCallback plugMain" >&2
  exit 1
fi
echo "$plugin exports exactly plugMain and SetLogCallback"
