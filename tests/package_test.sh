#!/usr/bin/env bash
# The Debian package as a distribution builds it: dpkg-buildpackage on two clean clones of
# this commit, in different directories, one with its tests and one with nocheck; the two
# builds' packages must be byte for byte the same, lintian (pedantic, with the info tags) must
# say nothing, and the package must depend on the shared libraries and suggest a print server.
# It writes only in a temporary directory.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
fail() { echo "FAIL: $*" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

start=$(date +%s)
for build in checked nocheck; do
  mkdir "$work/$build"
  git -C "$source_dir" archive --format=tar --prefix="morvel-$build/" HEAD | tar -x -C "$work/$build"
done
(cd "$work/checked/morvel-checked" && dpkg-buildpackage -us -uc >"$work/checked.log" 2>&1) &
checked=$!
status=0
(cd "$work/nocheck/morvel-nocheck" &&
   DEB_BUILD_OPTIONS=nocheck dpkg-buildpackage -us -uc >"$work/nocheck.log" 2>&1) || status=$?
wait "$checked" || fail "dpkg-buildpackage: $(tail -30 "$work/checked.log")"
[ "$status" -eq 0 ] || fail "dpkg-buildpackage with nocheck: $(tail -30 "$work/nocheck.log")"
grep -q "tests passed" "$work/checked.log" || fail "dh_auto_test ran no tests"
! grep -q "tests passed" "$work/nocheck.log" || fail "nocheck still ran the tests"
echo "package: two builds in $(($(date +%s) - start)) s"

for deb in morvel_1.0.0_amd64.deb morvel-dbgsym_1.0.0_amd64.deb; do
  cmp "$work/checked/$deb" "$work/nocheck/$deb" || fail "two builds of $deb differ"
done
report=$(lintian --pedantic -I -E --allow-root "$work"/checked/morvel_*.changes 2>&1) ||
  fail "lintian: $report"
[ -z "$report" ] || fail "lintian: $report"

deb="$work/checked/morvel_1.0.0_amd64.deb"
depends=$(dpkg-deb -f "$deb" Depends)
for library in libc6 libtinfo6 libcups2; do
  [[ "$depends" == *"$library "* ]] || fail "Depends has no $library: $depends"
done
[ "$(dpkg-deb -f "$deb" Suggests)" = cups ] || fail "the package does not suggest cups"
dpkg-deb -x "$deb" "$work/root"
file "$work/root/usr/bin/morvel" | grep -q "dynamically linked" ||
  fail "the packaged program is not linked against the shared libraries"
expected=$(printf ' \033' | "$source_dir/build/morvel" | od -An -tx1)
actual=$(printf ' \033' | "$work/root/usr/bin/morvel" | od -An -tx1)
[ "$actual" = "$expected" ] || fail "the packaged program writes other bytes"
zcat "$work/root/usr/share/man/man1/morvel.1.gz" | grep -qx '.I /usr/libexec/morvel/morvel-cups' ||
  fail "the packaged manual page does not name the helper where the package has it"
echo "package: ok, the same bytes twice, lintian silent ($depends)"
