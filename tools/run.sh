#!/usr/bin/env bash
# Installs what building needs, builds the viewer and runs it. Only the viewer reads standard
# input and writes standard output; set-up and build messages go to standard error.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh build
{
  # The tests' targets (and the screenshot and bench) stay where the test command made them.
  tests=OFF
  grep -q '^MORVEL_TESTS:BOOL=ON' build/CMakeCache.txt 2>/dev/null && tests=ON
  cmake --preset default -DMORVEL_TESTS=$tests
  cmake --build --preset default -j "$(nproc)" --target morvel
} </dev/null >&2
exec ./build/morvel "$@"
