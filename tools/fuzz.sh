#!/usr/bin/env bash
# Builds the fuzz targets with clang and libFuzzer and runs each for a bounded time
# (MORVEL_FUZZ_SECONDS, 60 unless set), from the corpus kept in fuzz/corpus (and for the
# terminfo entry reader, the machine's own entries in /lib/terminfo); what they find
# that is new goes to build-fuzz/corpus, the kept corpus is only read. A crash fails.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${MORVEL_FUZZ_SECONDS:-60}
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)" --target decoder_fuzz entry_fuzz presenter_fuzz
for target in decoder entry presenter; do
  found="build-fuzz/corpus/$target"
  mkdir -p "$found"
  seeds=("../fuzz/corpus/$target")
  # The terminfo entry reader starts from this machine's own entries too, every format of them.
  if [ "$target" = entry ] && [ -d /lib/terminfo ]; then seeds+=(/lib/terminfo); fi
  echo "== fuzz: $target for $seconds s"
  (cd build-fuzz && "fuzz/${target}_fuzz" -max_total_time="$seconds" -print_final_stats=1 \
    "corpus/$target" "${seeds[@]}" 2>&1 | tail -n 12)  # a crash fails the pipe
done
