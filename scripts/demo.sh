#!/usr/bin/env bash
# The main job for a newcomer: installs what is needed, builds the native
# tools and runs them on real data.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup-deps.sh
cmake --preset native >/dev/null
cmake --build --preset native -j "$(nproc 2>/dev/null || echo 2)"

sample=${1:-build/native/lzss_test}
echo "=== compressing ${sample} at both levels, plain and masked, and decoding it again"
build/native/lzssdemo "${sample}"
