#!/usr/bin/env bash
# The main job for a newcomer: installs what is needed, builds the native
# tools, packs a real directory tree with kzpak, unpacks the archive with
# kzunpak in another folder and compares the two trees.
#   scripts/demo.sh [DIRECTORY]   (default: a copy of this repository's lib/)
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD

bash scripts/setup-deps.sh
cmake --preset native >/dev/null
cmake --build --preset native -j "$(nproc 2>/dev/null || echo 2)" >/dev/null

work=$repo/demo
rm -rf "$work"
mkdir -p "$work/unpacked"
source=${1:-}
if [ -z "$source" ]; then
  cp -r "$repo/lib" "$work/lib"
  source=$work/lib
fi
source=$(cd "$source" && pwd)
name=$(basename "$source")

echo "=== kzpak -c $source -l 1"
"$repo/build/native/kzpak" -c "$source" -l 1 | tail -n 3
cp "$source.pak" "$work/unpacked/"
echo "=== kzunpak -d $work/unpacked/$name.pak"
"$repo/build/native/kzunpak" -d "$work/unpacked/$name.pak" | tail -n 2
echo "=== comparing"
diff -r "$source" "$work/unpacked/$name" && echo "identical: $(find "$source" | wc -l) entries, archive $(stat -c %s "$source.pak") bytes"
