#!/usr/bin/env bash
# Installs what the tests need, builds morvel and runs every test, in the normal build and again
# under ASan and UBSan; then the fuzz targets, the Debian package in a throw-away root of its
# Build-Depends, and last, alone, the README's commands on a fresh machine, in a throw-away root
# of its own. Each stage says when it starts.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh test
jobs=$(nproc)
stage() { echo "== $1 (at $SECONDS s)"; }
# The throw-away roots of the package and fresh-machine checks, made one after the other,
# share what they download.
MORVEL_ROOT_DOWNLOADS=$(mktemp -d /var/tmp/morvel-downloads.XXXXXX)
trap 'rm -rf "$MORVEL_ROOT_DOWNLOADS"' EXIT
export MORVEL_ROOT_DOWNLOADS
# morvel.exe first: the normal build's tests run it under wine.
stage "windows build"
cmake --preset windows -DMORVEL_WERROR=ON >/dev/null
cmake --build --preset windows -j "$jobs"
for preset in default sanitize; do
  stage "$preset build"
  windows=()
  [ "$preset" = default ] && windows=(-DMORVEL_WINDOWS_BUILD="$PWD/build-windows")
  cmake --preset "$preset" -DMORVEL_WERROR=ON -DBUILD_TESTING=ON -DMORVEL_SYSTEM_TESTS=ON \
    "${windows[@]}" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
done
stage fuzz
tools/fuzz.sh
stage package
tests/package_test.sh
stage "fresh machine"
tests/fresh_machine_test.sh
stage "the end"
