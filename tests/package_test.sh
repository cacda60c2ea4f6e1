#!/usr/bin/env bash
# The Debian package as a distribution builds it: dpkg-buildpackage on two clean copies of this
# commit, in different directories, one with its tests and one with nocheck, in a throw-away
# root that holds only what Debian's builders have (build-essential) and the package's
# Build-Depends, as an ordinary user, so that a missing Build-Depends fails here; where no root
# can be made (not root, a chroot) with this machine's packages, saying so. The two builds'
# packages must be byte for byte the same, the tests must all run (none skipped), lintian
# (pedantic, with the info tags) must say nothing, and the package must depend on the shared
# libraries and suggest a print server. It writes only in temporary directories.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
. "$source_dir/tests/throwaway_root.sh"
fail() { echo "FAIL: $*" >&2; exit 1; }
work=$(mktemp -d)
root=""
trap 'rm -rf "$work"; throwaway_root_remove "$root"' EXIT

start=$(date +%s)
builds=$work
if ! reason=$(throwaway_root_unavailable 4); then
  root=$(throwaway_root_make buildd "") || fail "debootstrap failed"
  echo "package: a root of build-essential in $(($(date +%s) - start)) s"
  builds=$root/build
fi
for build in checked nocheck; do
  mkdir -p "$builds/$build"
  git -C "$source_dir" archive --format=tar --prefix="morvel-$build/" HEAD | tar -x -C "$builds/$build"
done
status=0
if [ -z "$root" ]; then
  echo "package: built with this machine's packages; no root of the Build-Depends only: $reason"
  (cd "$builds/checked/morvel-checked" && dpkg-buildpackage -us -uc >"$builds/checked.log" 2>&1) &
  checked=$!
  (cd "$builds/nocheck/morvel-nocheck" &&
     DEB_BUILD_OPTIONS=nocheck dpkg-buildpackage -us -uc >"$builds/nocheck.log" 2>&1) || status=$?
  wait "$checked" || status=$?
else
  # The Build-Depends as apt-get build-dep has them, then both builds at once, by a user who
  # owns nothing else (HOME not there, as on Debian's builders).
  throwaway_root_run "$root" DEBIAN_FRONTEND=noninteractive bash -euo pipefail -c '
    { apt-get update -qq && apt-get build-dep -y -qq --no-install-recommends \
        /build/checked/morvel-checked; } >/build/build-dep.log 2>&1 ||
      { tail -20 /build/build-dep.log >&2; exit 1; }
    chown -R nobody:nogroup /build
    as_builder() { setpriv --reuid=nobody --regid=nogroup --clear-groups env HOME=/nonexistent "$@"; }
    (cd /build/checked/morvel-checked && as_builder dpkg-buildpackage -us -uc) \
      >/build/checked.log 2>&1 &
    status=0
    (cd /build/nocheck/morvel-nocheck && as_builder env DEB_BUILD_OPTIONS=nocheck dpkg-buildpackage -us -uc) \
      >/build/nocheck.log 2>&1 || status=$?
    wait $! || status=$?
    exit $status' || status=$?
fi
[ -f "$builds/checked.log" ] || fail "no build ran"
if [ "$status" -ne 0 ]; then
  failed=$(sed -n '/^The following tests FAILED/,/^Errors while running/p' "$builds/checked.log")
  fail "dpkg-buildpackage: ${failed:-$(tail -30 "$builds/checked.log"; tail -30 "$builds/nocheck.log")}"
fi
grep -q "tests passed" "$builds/checked.log" || fail "dh_auto_test ran no tests"
skipped=$(grep -E '\*\*\*Skipped|\[  SKIPPED \]' "$builds/checked.log" || true)
[ -z "$skipped" ] || fail "tests skipped in the package's build: $skipped"
! grep -q "tests passed" "$builds/nocheck.log" || fail "nocheck still ran the tests"
echo "package: two builds in $(($(date +%s) - start)) s"

for deb in morvel_1.0.0_amd64.deb morvel-dbgsym_1.0.0_amd64.deb; do
  cmp "$builds/checked/$deb" "$builds/nocheck/$deb" || fail "two builds of $deb differ"
done
report=$(lintian --pedantic -I -E --allow-root "$builds"/checked/morvel_*.changes 2>&1) ||
  fail "lintian: $report"
[ -z "$report" ] || fail "lintian: $report"

deb="$builds/checked/morvel_1.0.0_amd64.deb"
depends=$(dpkg-deb -f "$deb" Depends)
for library in libc6 libtinfo6 libcups2; do
  [[ "$depends" == *"$library "* ]] || fail "Depends has no $library: $depends"
done
[ "$(dpkg-deb -f "$deb" Suggests)" = cups ] || fail "the package does not suggest cups"
dpkg-deb -x "$deb" "$work/installed"
file "$work/installed/usr/bin/morvel" | grep -q "dynamically linked" ||
  fail "the packaged program is not linked against the shared libraries"
expected=$(printf ' \033' | "$source_dir/build/morvel" | od -An -tx1)
actual=$(printf ' \033' | "$work/installed/usr/bin/morvel" | od -An -tx1)
[ "$actual" = "$expected" ] || fail "the packaged program writes other bytes"
zcat "$work/installed/usr/share/man/man1/morvel.1.gz" | grep -qx '.I /usr/libexec/morvel/morvel-cups' ||
  fail "the packaged manual page does not name the helper where the package has it"
# The users' documents: the README without the picture the package does not hold, and NEWS.
docs="$work/installed/usr/share/doc/morvel"
for document in README.md NEWS.md; do
  found=""
  for candidate in "$docs/$document" "$docs/$document.gz"; do
    [ -f "$candidate" ] && found=$candidate
  done
  [ -n "$found" ] || fail "the package has no $document: $(ls "$docs")"
  zcat -f "$found" | grep -q "^# " || fail "the packaged $document is empty"
  ! zcat -f "$found" | grep -q '!\[' || fail "the packaged $document shows a picture it does not hold"
done
echo "package: ok, the same bytes twice, lintian silent ($depends)"
