#!/usr/bin/env bash
# Builds morvel and runs every test, in the normal build and again under ASan and UBSan.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
for preset in default sanitize; do
  echo "== $preset build"
  cmake --preset "$preset" -DMORVEL_WERROR=ON >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
done
