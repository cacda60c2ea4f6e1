#!/usr/bin/env bash
# Redirected throughput: 300,000 Spaces then Esc on standard input, standard output to
# /dev/null, against cat writing the same bytes; and peak memory after 1 and 100,000 restarts.
set -euo pipefail
build=${1:-build}
morvel=$build/morvel
peak_rss=$build/bench/peak_rss
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

keys=300000
python3 -c "import sys; sys.stdout.write(' ' * $keys + '\x1b')" > "$work/in"
"$morvel" < "$work/in" > "$work/out"

best() {  # the fastest of five runs of "$@", in seconds
  python3 - "$@" <<'PY'
import subprocess, sys, time
runs = []
for _ in range(5):
    start = time.perf_counter()
    subprocess.run(sys.argv[3:], stdin=open(sys.argv[1], 'rb'), stdout=open(sys.argv[2], 'wb'), check=True)
    runs.append(time.perf_counter() - start)
print(f"{min(runs):.4f}")
PY
}
viewer=$(best "$work/in" /dev/null "$morvel")
cat_time=$(best "$work/out" /dev/null cat)
bytes=$(stat -c %s "$work/out")
python3 - "$viewer" "$cat_time" "$bytes" "$keys" <<'PY'
import sys
viewer, cat, size, keys = float(sys.argv[1]), float(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
print(f"morvel: {keys} keys in {viewer:.3f} s = {keys / viewer:,.0f} keys/s, {size:,} bytes out")
print(f"cat:    the same bytes in {cat:.3f} s; morvel / cat = {viewer / cat:.2f}x")
PY

peak() {  # peak resident memory in kB of morvel reading $1
  "$peak_rss" "$1" "$morvel"
}
# The same amount of input and of output both ways: P redraws page 1 as a restart does
# (LPT1 names no printer, so each print ends at once).
export LPT1=/nonexistent/lp
python3 -c "import sys; sys.stdout.write('   ' + 'p' * 299997)" > "$work/one"
python3 -c "import sys; sys.stdout.write('   ' * 100000)" > "$work/many"
echo "peak RSS after 1 restart: $(peak "$work/one") kB; after 100,000 restarts: $(peak "$work/many") kB"
