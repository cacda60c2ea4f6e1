#!/usr/bin/env bash
# Installs what the tests need, builds morvel and runs every test, in the normal build and again
# under ASan and UBSan; last, alone, the check of the README's two commands on a fresh machine.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh test
jobs=$(nproc)
for preset in default sanitize; do
  echo "== $preset build"
  cmake --preset "$preset" -DMORVEL_WERROR=ON -DMORVEL_TESTS=ON >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
done
echo "== fuzz"
tools/fuzz.sh
# Only in a throw-away root: it removes packages that the tests above need.
if [ "${MORVEL_FRESH_MACHINE_TEST:-1}" = 1 ]; then
  echo "== fresh machine"
  tests/fresh_machine_test.sh
fi
