#!/usr/bin/env bash
# Installs morvel with cmake --install (prefix and DESTDIR) into temporary roots, runs the
# installed program in redirected mode and its print helper, and checks the manual page with
# mandoc and groff.
set -euo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

expected=$(printf ' \033' | "$build/morvel" | od -An -tx1)

# cmake --install honours the prefix and DESTDIR.
DESTDIR="$work/dest" cmake --install "$build" --prefix /opt/morvel >/dev/null
for file in bin/morvel libexec/morvel/morvel-cups share/man/man1/morvel.1.gz \
            share/doc/morvel/README.md share/doc/morvel/NEWS.md share/doc/morvel/copyright \
            share/doc/morvel/changelog.gz; do
  [ -f "$work/dest/opt/morvel/$file" ] || fail "cmake --install left out $file"
done
# The README installed shows no picture, which is not installed; it is the README otherwise.
readme="$work/dest/opt/morvel/share/doc/morvel/README.md"
! grep -q '!\[' "$readme" || fail "the installed README shows a picture it does not ship"
grep -q "^## Printing" "$readme" || fail "the installed README is not the README"
# --strip installs the programs without their debugging information, which the build keeps.
file "$build/morvel" | grep -q "with debug_info" || fail "the build's program has no debugging information"
DESTDIR="$work/stripped" cmake --install "$build" --prefix /usr --strip >/dev/null
for program in bin/morvel libexec/morvel/morvel-cups; do
  file "$work/stripped/usr/$program" | grep -q ", stripped" || fail "--strip left $program unstripped"
done
actual=$(printf ' \033' | "$work/stripped/usr/bin/morvel" | od -An -tx1)
[ "$actual" = "$expected" ] || fail "the stripped program writes other bytes"
actual=$(printf ' \033' | "$work/dest/opt/morvel/bin/morvel" | od -An -tx1)
[ "$actual" = "$expected" ] || fail "the installed program writes other bytes"

# Installed for /usr, as a distribution has it: the manual page names the helper there.
DESTDIR="$work/root" cmake --install "$build" --prefix /usr >/dev/null
actual=$(printf ' \033' | "$work/root/usr/bin/morvel" | od -An -tx1)
[ "$actual" = "$expected" ] || fail "the program installed for /usr writes other bytes"
# A print to the print service starts the installed helper (the server is not there: no job).
# The helper's standard error is not the viewer's: the loader's report goes to files.
printf 'p\033' | LPT1=cups: CUPS_SERVER=127.0.0.1:1 LD_DEBUG=files LD_DEBUG_OUTPUT="$work/ld" \
  "$work/root/usr/bin/morvel" >/dev/null 2>&1
cat "$work"/ld.* 2>/dev/null |
  grep -q "file=libcups.so.2 .*needed by $work/root/usr/bin/../libexec/morvel/morvel-cups" ||
  fail "the installed program does not find its print helper"

# The manual page: no warning from mandoc or groff, and the sections a reader looks for.
page="$work/root/usr/share/man/man1/morvel.1.gz"
zcat "$page" >"$work/morvel.1"
grep -qx '.I /usr/libexec/morvel/morvel-cups' "$work/morvel.1" ||
  fail "the manual page does not name the helper where the package installs it"
warnings=$(groff -ww -man -z "$work/morvel.1" 2>&1)
[ -z "$warnings" ] || fail "groff: $warnings"
warnings=$(mandoc -T lint "$work/morvel.1" 2>&1) || fail "mandoc: $warnings"
[ -z "$warnings" ] || fail "mandoc: $warnings"
rendered=$(MANWIDTH=80 man -l "$page" 2>&1)
# Its sections in the usual order.
sections=$(grep -E '^[A-Z][A-Z ]+$' <<<"$rendered" | tr '\n' ',')
[ "$sections" = "NAME,SYNOPSIS,DESCRIPTION,OPTIONS,KEYS,STANDARD INPUT AND OUTPUT,ENVIRONMENT,FILES,EXIT STATUS,DIAGNOSTICS,EXAMPLES,BUGS,AUTHORS,COPYRIGHT,SEE ALSO," ] ||
  fail "the manual page's sections: $sections"
for variable in LPT1 LPDEST NO_COLOR ESCDELAY TERM TERMINFO COLORTERM CUPS_SERVER; do
  grep -q "^       $variable" <<<"$rendered" || fail "the manual page's ENVIRONMENT lacks $variable"
done
echo "install: ok"
