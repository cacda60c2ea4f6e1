#!/usr/bin/env bash
# Installs what the tests need, builds morvel and runs every test, in the normal build and again
# under ASan and UBSan; then the fuzz targets, the Debian package, and last, alone, the README's
# commands on a fresh machine, in a throw-away root of its own.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh test
jobs=$(nproc)
# The throw-away roots of the package and fresh-machine checks, made one after the other,
# share what they download.
MORVEL_ROOT_DOWNLOADS=$(mktemp -d /var/tmp/morvel-downloads.XXXXXX)
trap 'rm -rf "$MORVEL_ROOT_DOWNLOADS"' EXIT
export MORVEL_ROOT_DOWNLOADS
for preset in default sanitize; do
  echo "== $preset build"
  cmake --preset "$preset" -DMORVEL_WERROR=ON -DBUILD_TESTING=ON -DMORVEL_SYSTEM_TESTS=ON >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
done
echo "== fuzz"
tools/fuzz.sh
echo "== package"
tests/package_test.sh
echo "== fresh machine"
tests/fresh_machine_test.sh
