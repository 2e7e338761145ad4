#!/usr/bin/env bash
# The whole test suite: native, sanitized (ASan + UBSan, with the fuzz corpus
# replays) and 32-bit Windows under Wine. Installs what it needs first.
# Exit status is non-zero when any build or test fails.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup-deps.sh

jobs=$(nproc 2>/dev/null || echo 2)
for preset in native asan win32; do
  echo "=== ${preset}"
  cmake --preset "${preset}" >/dev/null
  cmake --build --preset "${preset}" -j "${jobs}"
  ctest --preset "${preset}" -j "${jobs}"
done
