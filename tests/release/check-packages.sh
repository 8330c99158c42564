#!/usr/bin/env bash
# The release packages as a user gets them: unpacked into a scratch folder,
# every checksum right, the DLL's version resource and fxrun's version the
# package's, the DLL passing the static checks and the Linux plug-in level 1
# of fxrun validate (both with the packaged fxrun), no file naming a path
# of the machine that built it, and each binary's imports and third-party
# code as the guide and the notices say.
#   tests/release/check-packages.sh [DIST_DIR]
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
dist=$(cd "${1:-$repo/dist}" && pwd)

passed=0 failed=0
pass() { passed=$((passed + 1)); echo "PASS  $1"; }
fail() { failed=$((failed + 1)); echo "FAIL  $1"; }

zips=("$dist"/Wuq_Ghostweave-*-windows-x64.zip)
tars=("$dist"/ghostweave-*-linux-x86_64.tar.gz)
if [ ${#zips[@]} -ne 1 ] || [ ${#tars[@]} -ne 1 ] || [ ! -f "${zips[0]}" ] || [ ! -f "${tars[0]}" ]; then
  echo "check-packages: expected one zip and one tar.gz in $dist (scripts/package.sh makes them)" >&2
  exit 1
fi
version=${zips[0]##*/Wuq_Ghostweave-}
version=${version%-windows-x64.zip}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
unzip -q "${zips[0]}" -d "$work"
tar -xzf "${tars[0]}" -C "$work"
win=$work/Wuq_Ghostweave-$version-windows-x64
lin=$work/ghostweave-$version-linux-x86_64
[ -d "$win" ] && [ -d "$lin" ] && pass "both unpack into a folder named for version $version" ||
  fail "the packages do not unpack into Wuq_Ghostweave-$version-windows-x64 and ghostweave-$version-linux-x86_64"

documents=(USER_GUIDE.md USER_GUIDE.txt LICENSE THIRD_PARTY_NOTICES SHA256SUMS docs/tools.md docs/images/ghostweave.png)
for pkg in "$win:Wuq_Ghostweave.dll fxrun.exe" "$lin:Wuq_Ghostweave.so fxrun fxrun.exe"; do
  dir=${pkg%%:*}
  name=${dir##*/}
  missing=()
  for f in ${pkg#*:} "${documents[@]}"; do [ -f "$dir/$f" ] || missing+=("$f"); done
  [ ${#missing[@]} -eq 0 ] && pass "$name holds the binaries and the documents" ||
    fail "$name lacks ${missing[*]}"
  listed=$(wc -l <"$dir/SHA256SUMS")
  files=$(cd "$dir" && find . -type f ! -name SHA256SUMS | wc -l)
  if (cd "$dir" && sha256sum --quiet -c SHA256SUMS) && [ "$listed" -eq "$files" ]; then
    pass "$name: SHA256SUMS matches all $files files"
  else
    fail "$name: SHA256SUMS does not match its $files files ($listed listed)"
  fi
  # The build machine's paths: the checkout and its build folders.
  leaks=$(grep -rlaF -e "$repo" -e "/build-release/" -e "/build-win/" "$dir" || true)
  [ -z "$leaks" ] && pass "$name: no file names a path of the build machine" ||
    fail "$name: build machine paths in: ${leaks//$'\n'/ }"
  grep -q "Wuq Ghostweave" "$dir/USER_GUIDE.txt" && ! grep -q '<img' "$dir/USER_GUIDE.txt" &&
    pass "$name: the plain-text guide reads without Markdown pictures" ||
    fail "$name: the plain-text guide is missing or still has HTML picture tags"
done

# fxrun.exe runs on Windows and, from the Linux package, under Wine for
# fxrun validate X.dll --wine: one build in both.
if cmp -s "$win/fxrun.exe" "$lin/fxrun.exe" && head -c 2 "$win/fxrun.exe" | grep -q MZ; then
  pass "both packages carry the same fxrun.exe"
else
  fail "the packages' fxrun.exe differ, or are no Windows programs"
fi

fxrun=$lin/fxrun
if [ "$("$fxrun" --version | awk '{print $2}')" = "$version" ]; then
  pass "the packaged fxrun says version $version"
else
  fail "the packaged fxrun says '$("$fxrun" --version)', the package $version"
fi

info=$("$fxrun" info "$win/Wuq_Ghostweave.dll" || true)
field() { sed -n "s/^$1 *//p" <<<"$info"; }
if [ "$(field 'File version')" = "$version.0" ] && [ "$(field 'Product version')" = "$version.0" ] &&
   [ "$(field ProductVersion)" = "$version" ] && [ "$(field FileVersion)" = "$version" ] &&
   [ "$(field ProductName)" = "Wuq Ghostweave" ] && [ -n "$(field FileDescription)" ] &&
   grep -q "The Ghostweave authors" <<<"$(field LegalCopyright)"; then
  pass "the DLL's version resource reads back as $version, Wuq Ghostweave"
else
  fail "the DLL's version resource is not $version / Wuq Ghostweave:"$'\n'"$info"
fi
if "$fxrun" info --json "$lin/Wuq_Ghostweave.so" | grep -q "\"version\": \"${version%.*}\""; then
  pass "the Linux plug-in's info record says version ${version%.*}"
else
  fail "the Linux plug-in's info record does not say version ${version%.*}"
fi

if "$fxrun" validate "$win/Wuq_Ghostweave.dll" >"$work/validate-dll.txt" 2>&1; then
  pass "fxrun validate passes the packaged DLL's static checks"
else
  cat "$work/validate-dll.txt"; fail "fxrun validate fails the packaged DLL"
fi
if "$fxrun" validate "$lin/Wuq_Ghostweave.so" --level 1 >"$work/validate-so.txt" 2>&1; then
  pass "fxrun validate --level 1 passes the packaged Linux plug-in"
else
  cat "$work/validate-so.txt"; fail "fxrun validate --level 1 fails the packaged Linux plug-in"
fi

# What the binaries import and carry, against the guide's install line and
# the notices.
binaries_rc=0
python3 "$repo/tests/release/check_binaries.py" "$lin" "$win" >"$work/binaries.txt" 2>&1 || binaries_rc=$?
before=$failed
while IFS= read -r line; do
  case $line in
    PASS*) pass "${line#PASS  }" ;;
    FAIL*) fail "${line#FAIL  }" ;;
    *) echo "$line" ;;
  esac
done <"$work/binaries.txt"
[ "$binaries_rc" -eq 0 ] || [ "$failed" -gt "$before" ] || fail "the binaries' check stopped (exit $binaries_rc)"

# The guide's `fxrun info` examples, run as a user of the Linux package runs
# them: in its folder, with the DLL beside it for the Windows example.
examples=$work/examples
mkdir -p "$examples"
cp -R "$lin/." "$examples/"
cp "$win/Wuq_Ghostweave.dll" "$examples/"
while IFS= read -r example; do
  if (cd "$examples" && eval "$example" >/dev/null 2>"$work/example.err"); then
    pass "the guide's example runs in the package: $example"
  else
    cat "$work/example.err"; fail "the guide's example fails in the package: $example"
  fi
done < <(sed -n 's/^    \(\.\/fxrun info .*\)$/\1/p' "$lin/docs/tools.md")

echo "check-packages: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
