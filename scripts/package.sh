#!/usr/bin/env bash
# Builds the two release packages into dist/:
#   Wuq_Ghostweave-<version>-windows-x64.zip    the DLL and fxrun.exe
#   ghostweave-<version>-linux-x86_64.tar.gz    the .so and fxrun, with fxrun.exe
#                                                for fxrun validate X.dll --wine
# each with the user guide (Markdown and plain text, with its pictures and
# the tools' pages), LICENSE, THIRD_PARTY_NOTICES and SHA256SUMS.
#
# Release builds of their own (build-release, and build-win as
# scripts/build-windows.sh makes it), stripped and without the build
# machine's paths, so what ships names nothing of the machine it was built on.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD

scripts/setup.sh

release_build=${BUILD_RELEASE_DIR:-build-release}
win_build=${BUILD_WIN_DIR:-build-win}

# Sources are named relative to the repository and the binaries stripped.
cmake -S . -B "$release_build" -G Ninja \
  -DCMAKE_BUILD_TYPE=Release \
  -DBUILD_TESTING=OFF \
  -DFX_EMBED_BUILD_PATHS=OFF \
  -DCMAKE_C_FLAGS="-ffile-prefix-map=$repo=." \
  -DCMAKE_CXX_FLAGS="-ffile-prefix-map=$repo=." \
  -DCMAKE_SHARED_LINKER_FLAGS="-s" \
  -DCMAKE_MODULE_LINKER_FLAGS="-s" \
  -DCMAKE_EXE_LINKER_FLAGS="-s" >/dev/null
cmake --build "$release_build" -j "$(nproc)" --target Wuq_Ghostweave fxrun
BUILD_WIN_DIR=$win_build scripts/build-windows.sh Wuq_Ghostweave fxrun

version=$("$release_build/harness/fxrun" --version | awk '{print $2}')
if ! [[ $version =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]]; then
  echo "package: fxrun --version gave '$version', not a version number" >&2
  exit 1
fi

dist=$repo/dist
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
mkdir -p "$dist"

# The user guide is README.md; the plain-text copy drops the Markdown marks
# and names each picture by its file.
guide_text() {
  sed -E \
    -e 's#<img src="([^"]*)"[^>]*>#[picture: \1]#g' \
    -e 's#!\[([^]]*)\]\(([^)]*)\)#[picture: \2]#g' \
    -e 's#\[([^]]*)\]\(([^)]*)\)#\1 (\2)#g' \
    -e 's#\*\*##g' -e 's#`##g' "$1"
}

# docs(folder): the guide, its pictures and the pages it links.
add_documents() {
  local dir=$1
  cp README.md "$dir/USER_GUIDE.md"
  guide_text README.md >"$dir/USER_GUIDE.txt"
  cp LICENSE THIRD_PARTY_NOTICES "$dir/"
  mkdir -p "$dir/docs/images"
  cp docs/*.md "$dir/docs/"
  cp docs/images/*.png "$dir/docs/images/"
}

checksums() {
  (cd "$1" && find . -type f ! -name SHA256SUMS | sed 's#^\./##' | LC_ALL=C sort |
    xargs -d '\n' sha256sum >SHA256SUMS)
}

win_name=Wuq_Ghostweave-$version-windows-x64
win_dir=$stage/$win_name
mkdir -p "$win_dir"
cp "$win_build/Wuq_Ghostweave.dll" "$win_build/harness/fxrun.exe" "$win_dir/"
add_documents "$win_dir"
checksums "$win_dir"
rm -f "$dist/$win_name.zip"
(cd "$stage" && find "$win_name" -print0 | LC_ALL=C sort -z | xargs -0 touch -d @0 &&
  zip -q -X -r "$dist/$win_name.zip" "$win_name")

linux_name=ghostweave-$version-linux-x86_64
linux_dir=$stage/$linux_name
mkdir -p "$linux_dir"
cp "$release_build/Wuq_Ghostweave.so" "$release_build/harness/fxrun" "$win_build/harness/fxrun.exe" "$linux_dir/"
add_documents "$linux_dir"
checksums "$linux_dir"
tar --sort=name --owner=0 --group=0 --numeric-owner --mtime=@0 \
  -C "$stage" -czf "$dist/$linux_name.tar.gz" "$linux_name"

echo "package: $dist/$win_name.zip"
echo "package: $dist/$linux_name.tar.gz"
