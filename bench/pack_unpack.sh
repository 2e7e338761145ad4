#!/usr/bin/env bash
# Whole-program figures for packing and unpacking on disk, each beside a
# reference measured in the same run on the same data:
#   - packing a tree of mixed real files with `kzpak -c` (levels 0 and 1)
#     against `tar cf - | gzip -1`;
#   - packing one large file, and unpacking the archive that holds it with
#     `kzunpak -d`, against a user-space copy of that archive (`dd bs=1M`)
#     and, as the floor of writing the output, a copy of the large file;
#   - the peak resident memory of every run (GNU time's maximum RSS).
# The machine is shared and noisy, so only the ratios within one run count.
#
# Usage: bench/pack_unpack.sh [BUILD_DIR]     (default: build/native)
# Sizes: TREE_MB (default 300) of real files, BIG_MB (default 1024) for the
# single large file; WORK_DIR (default: a new folder under TMPDIR, removed at
# the end). Needs GNU time (Debian's `time`).
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build/native}
tree_mb=${TREE_MB:-300}
big_mb=${BIG_MB:-1024}
kzpak=$(realpath "$build/kzpak")
kzunpak=$(realpath "$build/kzunpak")
[[ -x $kzpak && -x $kzunpak ]] || { echo "build $build first (kzpak, kzunpak)" >&2; exit 1; }
[[ -x /usr/bin/time ]] || { echo "GNU time is missing (apt-get install time)" >&2; exit 1; }

work=${WORK_DIR:-$(mktemp -d "${TMPDIR:-/tmp}/vilm-bench.XXXXXX")}
mkdir -p "$work"
[[ -n ${WORK_DIR:-} ]] || trap 'rm -rf "$work"' EXIT
cd "$work"

# The tree: headers, scripts, text and shared libraries of this machine
# (already compressed files left out, as they would tell nothing),
# as many as fit the size asked for; generated files where the machine has
# too few (every byte of it is still packed, so only its kind changes).
make_tree() {
  local want=$(( tree_mb * 1024 * 1024 )) have=0 n=0 f size
  mkdir -p tree
  while IFS= read -r -d '' f; do
    size=$(stat -c %s "$f")
    (( size > 0 && size < 64 * 1024 * 1024 )) || continue
    mkdir -p "tree/d$(( n / 200 ))"
    cp "$f" "tree/d$(( n / 200 ))/$n-$(basename "$f")" 2>/dev/null || continue
    have=$(( have + size )); n=$(( n + 1 ))
    (( have < want )) || break
  done < <(find /usr/include /usr/share/perl /usr/lib/python3* /usr/lib/x86_64-linux-gnu /usr/share \
             -type f ! -name '*.gz' ! -name '*.xz' ! -name '*.bz2' ! -name '*.zst' ! -name '*.png' \
             ! -name '*.jpg' ! -name '*.zip' -print0 2>/dev/null)
  while (( have < want )); do
    mkdir -p tree/gen
    head -c 4194304 /dev/urandom | base64 > "tree/gen/$n.txt"
    have=$(( have + $(stat -c %s "tree/gen/$n.txt") )); n=$(( n + 1 ))
  done
  echo "tree: $n files, $(( have / 1048576 )) MiB"
}

# The large file: the tree's own bytes repeated, so it compresses as real
# data does, up to the size asked for.
make_big() {
  mkdir -p big
  local want=$(( big_mb * 1024 * 1024 ))
  find tree -type f -print0 | xargs -0 cat | head -c "$want" > big/data.bin
  while (( $(stat -c %s big/data.bin) < want )); do
    head -c $(( want - $(stat -c %s big/data.bin) )) big/data.bin > big/more
    cat big/more >> big/data.bin; rm big/more
  done
  echo "large file: $(( $(stat -c %s big/data.bin) / 1048576 )) MiB"
}

# measure NAME COMMAND...: seconds and peak memory of one run, to $NAME.t
measure() {
  local name=$1; shift
  sync
  /usr/bin/time -f '%e %M' -o "$name.t" "$@" > /dev/null 2> "$name.err" || {
    echo "$name failed:" >&2; cat "$name.err" >&2; exit 1; }
}
secs() { cut -d' ' -f1 "$1.t"; }
mib() { echo $(( $(cut -d' ' -f2 "$1.t") / 1024 )); }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }

make_tree
make_big

measure targz sh -c 'tar cf - tree | gzip -1 > tree.tar.gz'
rm -f tree.pak
measure pack0 "$kzpak" -c tree -l 0
mv tree.pak tree0.pak
measure pack1 "$kzpak" -c tree -l 1
mv tree.pak tree1.pak

measure packbig "$kzpak" -c big
mkdir -p out && mv big.pak out/
measure dd dd if=out/big.pak of=copy.pak bs=1M
rm -f copy.pak
measure ddbig dd if=big/data.bin of=copy.bin bs=1M
rm -f copy.bin
measure unpackbig "$kzunpak" -d out/big.pak
cmp -s big/data.bin out/big/data.bin || { echo "unpacked large file differs" >&2; exit 1; }

printf '\n%-34s %9s %9s %11s\n' run seconds 'peak MiB' ratio
printf '%-34s %9s %9s %11s\n' 'tar | gzip -1 (tree)' "$(secs targz)" "$(mib targz)" 1.00
printf '%-34s %9s %9s %11s\n' 'kzpak -c tree -l 0' "$(secs pack0)" "$(mib pack0)" "$(ratio "$(secs pack0)" "$(secs targz)")"
printf '%-34s %9s %9s %11s\n' 'kzpak -c tree -l 1' "$(secs pack1)" "$(mib pack1)" "$(ratio "$(secs pack1)" "$(secs targz)")"
printf '%-34s %9s %9s %11s\n' 'dd bs=1M (large archive)' "$(secs dd)" "$(mib dd)" 1.00
printf '%-34s %9s %9s %11s\n' 'kzunpak -d (large archive)' "$(secs unpackbig)" "$(mib unpackbig)" "$(ratio "$(secs unpackbig)" "$(secs dd)")"
printf '%-34s %9s %9s %11s\n' 'dd bs=1M (large file)' "$(secs ddbig)" "$(mib ddbig)" 1.00
printf '%-34s %9s %9s %11s\n' 'kzunpak -d, to the file copy' "$(secs unpackbig)" "$(mib unpackbig)" "$(ratio "$(secs unpackbig)" "$(secs ddbig)")"
printf '%-34s %9s %9s %11s\n' 'kzpak -c (large file)' "$(secs packbig)" "$(mib packbig)" '-'
printf '\nsizes: tree %s MiB, tar.gz %s MiB, tree.pak (l0) %s MiB, large file %s MiB\n' \
  $(( $(du -sb tree | cut -f1) / 1048576 )) $(( $(stat -c %s tree.tar.gz) / 1048576 )) \
  $(( $(stat -c %s tree0.pak) / 1048576 )) $(( $(stat -c %s big/data.bin) / 1048576 ))
