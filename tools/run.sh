#!/usr/bin/env bash
# Installs what building needs, builds the viewer and runs it. Only the viewer reads standard
# input and writes standard output; set-up and build messages go to standard error.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh build
{
  cmake --preset default
  cmake --build --preset default -j "$(nproc)" --target morvel
} </dev/null >&2
exec ./build/morvel "$@"
