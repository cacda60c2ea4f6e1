#!/usr/bin/env bash
# Installs morvel with cmake --install (prefix and DESTDIR) and as a Debian package into a
# temporary root, runs the installed program in redirected mode, and checks the manual page.
set -euo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

expected=$(printf ' \033' | "$build/morvel" | od -An -tx1)

# cmake --install honours the prefix and DESTDIR.
DESTDIR="$work/dest" cmake --install "$build" --prefix /opt/morvel >/dev/null
for file in bin/morvel share/man/man1/morvel.1 share/doc/morvel/README.md; do
  [ -f "$work/dest/opt/morvel/$file" ] || fail "cmake --install left out $file"
done
ls "$work"/dest/opt/morvel/lib*/morvel/morvel-cups.so >/dev/null || fail "no print service module"
actual=$(printf ' \033' | "$work/dest/opt/morvel/bin/morvel" | od -An -tx1)
[ "$actual" = "$expected" ] || fail "the installed program writes other bytes"

# The Debian package, with the dependencies its own tools found.
(cd "$build" && cpack -G DEB -B "$work/package" >/dev/null)
deb=$(ls "$work"/package/morvel_*.deb)
depends=$(dpkg-deb -f "$deb" Depends)
case "$depends" in *libc6*libcups2*|*libcups2*libc6*) ;; *) fail "Depends: $depends" ;; esac
dpkg-deb -x "$deb" "$work/root"
actual=$(printf ' \033' | "$work/root/usr/bin/morvel" | od -An -tx1)
[ "$actual" = "$expected" ] || fail "the packaged program writes other bytes"
[ "$("$work/root/usr/bin/morvel" --version)" = "$("$build/morvel" --version)" ] ||
  fail "the packaged program has another version"
# A print to the print service loads the packaged module (the server is not there: no job).
printf 'p\033' | LPT1=cups: CUPS_SERVER=127.0.0.1:1 LD_DEBUG=files "$work/root/usr/bin/morvel" \
  2>&1 >/dev/null | grep -q "file=libcups.so.2 .*needed by $work/root/usr/.*/morvel-cups.so" ||
  fail "the packaged program does not find its print service module"

# The manual page renders without a warning.
page="$work/root/usr/share/man/man1/morvel.1"
warnings=$(groff -ww -man -z "$page" 2>&1)
[ -z "$warnings" ] || fail "groff: $warnings"
if command -v man >/dev/null; then
  rendered=$(MANWIDTH=80 man -l "$page" 2>&1)
  for section in NAME SYNOPSIS DESCRIPTION KEYS ENVIRONMENT "EXIT STATUS"; do
    grep -q "^$section" <<<"$rendered" || fail "the manual page has no $section"
  done
fi
echo "install and package: ok ($depends)"
